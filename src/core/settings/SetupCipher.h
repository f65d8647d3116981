#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// The cipher of the settings block as the ESC stores it at flash address
// 0x7C00: XTEA (64-bit blocks, 128-bit key, 32 rounds) with the block's
// memory address added into the key term of every half-round, and two random
// bytes in front of every six data bytes.
//
// Two keys exist: key A (writing, and the first try when reading) and key B
// (the second try; images that only key B opens are prototype samples). Each
// is four little-endian 32-bit words (16 bytes). The built-in keys can be
// replaced by a setting, looked up in this order:
//   1. the environment variables ONDREL_KEY_A / ONDREL_KEY_B,
//   2. the keys KeyA / KeyB of section [SetupCipher] in the main settings file,
//   3. the built-in value.
// A setting must be 32 hex digits (the 16 key bytes in order); any other
// text is ignored with a warning on standard error.

using TSetupKey = std::array<quint32, 4>;

// The keys in use (resolved once; ReloadSetupKeys resolves them again).
TSetupKey SetupKeyA();
TSetupKey SetupKeyB();
void ReloadSetupKeys();
// The built-in keys.
TSetupKey BuiltInSetupKeyA();
TSetupKey BuiltInSetupKeyB();
// 32 hex digits (blanks around are allowed) to a key; false for anything else.
bool ParseSetupKey(const QString& text, TSetupKey& key);

// One 8-byte block, v0 and v1 as 32-bit words.
void XteaEncipherBlock(quint32& v0, quint32& v1, const TSetupKey& key, quint32 address);
void XteaDecipherBlock(quint32& v0, quint32& v1, const TSetupKey& key, quint32 address);

// Enciphers in place with key A: an input shorter than 8 bytes becomes empty;
// otherwise two random bytes are inserted before every six data bytes and
// every whole 8-byte block is enciphered (192 bytes become 256). Throws
// std::invalid_argument("Address") for an address below 0x7C00.
void EncipherSetup(QByteArray& bytes, quint32 address);
// The same with an explicit key (tests, tools).
void EncipherSetupWithKey(QByteArray& bytes, quint32 address, const TSetupKey& key);

// Deciphers in place with key A, or key B with alternateKey. When the block
// ends in 0x7C01..0x8000 the padding is removed (256 bytes become 192).
// Throws std::invalid_argument("Address") for an address below 0x7C00.
void DecipherSetup(QByteArray& bytes, quint32 address, bool alternateKey);
void DecipherSetupWithKey(QByteArray& bytes, quint32 address, const TSetupKey& key);
