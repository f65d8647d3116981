/*
 * Deciphers replies of the update server and wipes the key and intermediate bytes. Decipher
 * Base64-decodes the reply, splits off the first 16 bytes as the IV and passes the rest to the
 * AES-256-CBC helper. WipeBytes clears the decoded copy, the helper's output on failure and the
 * key when the cipher is destroyed.
 */
#include "update/UpdateCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {
constexpr int kKeySize = 32;
constexpr int kBlockSize = 16;

struct TCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

// Deciphers input with AES-256-CBC; false on any failure (a wrong key or a
// damaged text shows as a bad padding).
bool decipher(const QByteArray& key, const QByteArray& iv, const char* input, int size, QByteArray& output) {
    TCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v) != 1) return false;
    // Leaves room for the input plus one block, since OpenSSL may write that much across Update
    // and Final; it is cut to written + last afterwards.
    output.resize(size + kBlockSize);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int last = 0;
    const bool ok = EVP_DecryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(input),
                                      size) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out + written, &last) == 1;
    if (!ok) {
        WipeBytes(output);
        output.clear();
        return false;
    }
    output.resize(written + last);
    return true;
}
} // namespace

void WipeBytes(QByteArray& data, char fill) {
    if (data.isEmpty()) return;
    // Detaching first makes the cleanse hit a buffer owned by data alone, not one still shared
    // with another QByteArray.
    data.detach();
    OPENSSL_cleanse(data.data(), size_t(data.size()));
    if (fill != 0) std::fill(data.begin(), data.end(), fill);
}

TUpdateCipher::TUpdateCipher(const QByteArray& key) : m_key(key) {
    // Gives the cipher its own buffer, so the destructor's wipe clears this copy without touching
    // the caller's key.
    m_key.detach();
}

TUpdateCipher::~TUpdateCipher() {
    WipeBytes(m_key);
}

bool TUpdateCipher::Decipher(const QByteArray& reply, QByteArray& plain) const {
    if (m_key.size() != kKeySize) return false;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(reply.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    QByteArray data = decoded.decoded;
    // Needs at least an IV and one cipher block, in whole blocks: 48 decoded bytes give a 16-byte
    // IV and 32 cipher bytes, while 40 bytes are refused.
    const bool usable = data.size() >= 2 * kBlockSize && data.size() % kBlockSize == 0;
    QByteArray result;
    const bool ok = usable && decipher(m_key, data.left(kBlockSize), data.constData() + kBlockSize,
                                       int(data.size() - kBlockSize), result);
    WipeBytes(data);
    // plain is assigned only on success, so a failure leaves it as the caller had it.
    if (ok) plain = result;
    return ok;
}
