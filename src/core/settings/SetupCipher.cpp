/*
 * Keeps the two settings-block keys and applies an address-tweaked XTEA cipher to whole settings
 * images. The keys live in one mutex-guarded static state, resolved on the first SetupKeyA or
 * SetupKeyB call and kept until ReloadSetupKeys clears its valid flag; each key is looked up in
 * the environment, then the main settings file, then the built-in text. EncipherSetupWithKey first
 * inserts two random bytes before every six data bytes, then enciphers each whole 8-byte block
 * with that block's flash address mixed into the rounds. DecipherSetupWithKey reverses the blocks
 * and strips the padding only when the deciphered range ends within the settings area. The
 * functions zero their local key copies before a normal return.
 */
#include "core/settings/SetupCipher.h"

#include "core/base/FlashLayout.h"
#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>

namespace {

constexpr quint32 Delta = 0x9E3779B9u;
constexpr int Rounds = 32;
// Lowest address the cipher accepts; checkAddress throws std::invalid_argument below it.
constexpr quint32 LowestAddress = FlashLayout::SettingsAddress;
// Padding is stripped after deciphering only when the deciphered range ends above LowestAddress
// and at or below this address.
constexpr quint32 PaddedEnd = 0x8000;

// Built-in keys as the 16 key bytes in order.
constexpr char BuiltInKeyAText[] = "2FC6EBF3AA31E55DF7942EF884683EB7";
constexpr char BuiltInKeyBText[] = "E6B342D8164B6B44CC9C2E51A868327E";

// Shared by every thread through keyState; valid stays false until loadKeys has resolved both
// keys, and ReloadSetupKeys clears it to force a new lookup.
struct TKeyState {
    std::mutex lock;
    TSetupKey a{};
    TSetupKey b{};
    bool valid = false;
};

// A function-local static is constructed once, on first use, and that construction is thread-safe
// by the language rules.
TKeyState& keyState() {
    static TKeyState state;
    return state;
}

// Runs the built-in text through the same parser that settings go through, so both use one byte
// order.
TSetupKey builtIn(const char* text) {
    TSetupKey key{};
    ParseSetupKey(QString::fromLatin1(text), key);
    return key;
}

// An empty environment variable counts as unset; a malformed one only warns and falls through to
// the settings file, and a missing or malformed file entry falls through to the built-in key.
TSetupKey resolveKey(const char* envName, const QString& iniKey, const char* builtInText) {
    const QByteArray env = qgetenv(envName);
    TSetupKey key{};
    if (!env.isEmpty()) {
        if (ParseSetupKey(QString::fromLatin1(env), key)) return key;
        std::fprintf(stderr, "Warning: %s is not 32 hex digits and is ignored\n", envName);
    }
    const QString file = MainSettingsFile();
    if (QFileInfo::exists(file)) {
        const TIniFile ini(file);
        const QString text = ini.ReadString(QStringLiteral("SetupCipher"), iniKey, QString());
        if (!text.isEmpty()) {
            if (ParseSetupKey(text, key)) return key;
            std::fprintf(stderr, "Warning: [SetupCipher] %s in %s is not 32 hex digits and is ignored\n",
                         iniKey.toLocal8Bit().constData(), file.toLocal8Bit().constData());
        }
    }
    return builtIn(builtInText);
}

// Both keys are resolved while the lock is held, so a concurrent caller waits and then finds valid
// already set instead of resolving again.
void loadKeys() {
    TKeyState& state = keyState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.valid) return;
    state.a = resolveKey("ONDREL_KEY_A", QStringLiteral("KeyA"), BuiltInKeyAText);
    state.b = resolveKey("ONDREL_KEY_B", QStringLiteral("KeyB"), BuiltInKeyBText);
    state.valid = true;
}

// Zero-fills a key copy so that it does not linger on the stack.
void wipe(TSetupKey& key) {
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead
    // writes to a copy about to go out of scope.
    volatile quint32* p = key.data();
    for (std::size_t i = 0; i < key.size(); ++i)
        p[i] = 0;
}

// Little-endian: the byte at offset at is the lowest byte of the word; the caller keeps at + 3
// inside the array.
quint32 readWord(const QByteArray& bytes, qsizetype at) {
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
           quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
}

void writeWord(QByteArray& bytes, qsizetype at, quint32 w) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((w >> (8 * i)) & 0xFF);
}

// One generator serves the process, seeded from the clock on the first call; the lock serialises
// the callers and only the low 8 bits of each output are used.
quint8 randomByte() {
    static std::mutex lock;
    static std::minstd_rand generator(
        quint32(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::lock_guard<std::mutex> guard(lock);
    return quint8(generator() & 0xFF);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

void checkAddress(quint32 address) {
    if (address < LowestAddress) throw std::invalid_argument("Address");
}

} // namespace

// Byte i comes from digits 2i and 2i+1 and goes into word i / 4 at shift 8 * (i % 4); for example,
// text starting "01020304" gives key[0] = 0x04030201. key is assigned only on success, so a failed
// parse leaves it unchanged.
bool ParseSetupKey(const QString& text, TSetupKey& key) {
    const QString t = text.trimmed();
    if (t.size() != 32) return false;
    TSetupKey parsed{};
    for (int i = 0; i < 16; ++i) {
        const int hi = hexDigit(t[2 * i]);
        const int lo = hexDigit(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        parsed[i / 4] |= quint32(hi * 16 + lo) << (8 * (i % 4));
    }
    key = parsed;
    return true;
}

TSetupKey BuiltInSetupKeyA() {
    return builtIn(BuiltInKeyAText);
}
TSetupKey BuiltInSetupKeyB() {
    return builtIn(BuiltInKeyBText);
}

// loadKeys has released the non-recursive mutex before it is locked again here to copy the key.
TSetupKey SetupKeyA() {
    loadKeys();
    std::lock_guard<std::mutex> guard(keyState().lock);
    return keyState().a;
}

TSetupKey SetupKeyB() {
    loadKeys();
    std::lock_guard<std::mutex> guard(keyState().lock);
    return keyState().b;
}

// The flag is cleared in its own scope so that the lock is released before loadKeys takes it.
void ReloadSetupKeys() {
    {
        std::lock_guard<std::mutex> guard(keyState().lock);
        keyState().valid = false;
    }
    loadKeys();
}

// The block's address is added into the key term of both half-rounds, so equal data at different
// addresses enciphers differently; the key word is chosen by sum & 3 and then by (sum >> 11) & 3.
void XteaEncipherBlock(quint32& v0, quint32& v1, const TSetupKey& key, quint32 address) {
    quint32 sum = 0;
    for (int i = 0; i < Rounds; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3] + address);
        sum += Delta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3] + address);
    }
}

void XteaDecipherBlock(quint32& v0, quint32& v1, const TSetupKey& key, quint32 address) {
    // Starts from the sum the enciphering loop ends with (the product wraps modulo 2^32) and
    // undoes the half-rounds in reverse order.
    quint32 sum = Delta * quint32(Rounds);
    for (int i = 0; i < Rounds; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3] + address);
        sum -= Delta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3] + address);
    }
}

void EncipherSetupWithKey(QByteArray& bytes, quint32 address, const TSetupKey& key) {
    // The length test comes before the address check, so an input shorter than 8 bytes is emptied
    // without throwing, whatever the address.
    if (bytes.size() < 8) {
        bytes.clear();
        return;
    }
    checkAddress(address);
    TSetupKey k = key;
    // Two random bytes before every six data bytes.
    for (qsizetype at = 0; at <= bytes.size() - 1; at += 8) {
        const char pad[2] = {char(randomByte()), char(randomByte())};
        bytes.insert(at, pad, 2);
    }
    quint32 a = address;
    // a grows by 8 per block, so each block is enciphered with its own flash address; a trailing
    // part shorter than 8 bytes is left as it is.
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8, a += 8) {
        quint32 v0 = readWord(bytes, at);
        quint32 v1 = readWord(bytes, at + 4);
        XteaEncipherBlock(v0, v1, k, a);
        writeWord(bytes, at, v0);
        writeWord(bytes, at + 4, v1);
    }
    wipe(k);
}

void DecipherSetupWithKey(QByteArray& bytes, quint32 address, const TSetupKey& key) {
    checkAddress(address);
    TSetupKey k = key;
    quint32 a = address;
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8, a += 8) {
        quint32 v0 = readWord(bytes, at);
        quint32 v1 = readWord(bytes, at + 4);
        XteaDecipherBlock(v0, v1, k, a);
        writeWord(bytes, at, v0);
        writeWord(bytes, at + 4, v1);
    }
    wipe(k);
    // a is now the address after the last whole block.
    if (a > LowestAddress && a <= PaddedEnd) {
        // Each removal pulls the following bytes forward by two, so the next pad pair begins six
        // bytes on.
        for (qsizetype at = 0; at < bytes.size() - 2; at += 6)
            bytes.remove(at, 2);
    }
}

void EncipherSetup(QByteArray& bytes, quint32 address) {
    TSetupKey key = SetupKeyA();
    EncipherSetupWithKey(bytes, address, key);
    wipe(key);
}

void DecipherSetup(QByteArray& bytes, quint32 address, bool alternateKey) {
    TSetupKey key = alternateKey ? SetupKeyB() : SetupKeyA();
    DecipherSetupWithKey(bytes, address, key);
    wipe(key);
}
