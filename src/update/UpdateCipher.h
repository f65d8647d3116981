#pragma once

#include <QByteArray>

// The cipher of the update server's replies: AES-256-CBC with PKCS#7
// padding. An enciphered reply is the Base64 text of the 16-byte IV followed
// by the cipher text; anything else is not enciphered.
class TUpdateCipher {
public:
    // key: 32 bytes; any other length deciphers nothing.
    explicit TUpdateCipher(const QByteArray& key);
    ~TUpdateCipher();
    TUpdateCipher(const TUpdateCipher&) = delete;
    TUpdateCipher& operator=(const TUpdateCipher&) = delete;

    // True with the plain text when reply is enciphered with this key; false
    // (plain untouched) when it is not Base64, too short, or does not
    // decipher with a correct padding.
    bool Decipher(const QByteArray& reply, QByteArray& plain) const;

private:
    QByteArray m_key;
};

// Overwrites the bytes of data (which must not share its buffer) with fill.
void WipeBytes(QByteArray& data, char fill = 0);
