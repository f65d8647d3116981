/*
 * Builds plain settings images for the tests, starting from 192 bytes of 0xFF so that every byte
 * not written reads as unwritten. Each setter returns the builder so calls chain, and the object
 * converts to QByteArray wherever a plain image is expected.
 */
#pragma once

#include "core/settings/OndrelCatalogue.h"

#include <QByteArray>

// Builds plain 192-byte settings images byte by byte, independent of the
// encoder under test.
class TTestImage {
public:
    TTestImage() : m_bytes(SetupImageSize, char(0xFF)) {}

    // A complete, valid image: revision 32.60, layout 42, an STM32F051 board
    // with voltage and current sensing, two LEDs and non-damped capability.
    static TTestImage Standard() {
        TTestImage t;
        t.Rev(32, 60, 42).Layout("Test_Board").Mcu("STM32F051x6").Name("Front Left");
        // Bytes 3 to 7 in order, which are catalogue ids 4 to 8.
        const quint8 params[] = {
            2,  // 3 direction
            60, // 4 rampup power
            24, // 5 PWM frequency
            20, // 6 timing
            3,  // 7 demag
        };
        for (int i = 0; i < 5; ++i)
            t.Byte(3 + i, params[i]);
        t.Word(8, 1040).Word(10, 1500).Word(12, 1960);
        // Byte 16 holds 24 + 8 because voltage protection is stored plus 24. Byte 48 holds 24 + 10
        // for the voltage capability.
        t.Byte(14, 0).Byte(15, 120).Byte(16, 24 + 8).Byte(17, 80).Byte(18, 1).Byte(19, 70);
        t.Byte(20, 40).Byte(21, 90).Word(22, 300).Byte(24, 0x05).Byte(25, 12).Byte(26, 1);
        t.Byte(27, 105).Byte(28, 0x35).Byte(29, 1).Byte(30, 0);
        // Byte 53 is 255, and byte 63 = 1 sets non-damped capability. Notes 0 to 2 are written
        // from byte 144.
        t.Byte(48, 24 + 10).Byte(49, 90).Byte(50, 1).Byte(51, 2).Byte(52, 0).Byte(53, 255).Byte(63, 1);
        for (int i = 0; i < 3; ++i)
            t.Byte(144 + i, quint8(0x10 + i));
        return t;
    }

    TTestImage& Rev(quint8 main, quint8 sub, quint8 layout) {
        return Byte(0, main).Byte(1, sub).Byte(2, layout);
    }
    TTestImage& Byte(int offset, quint8 value) {
        m_bytes[offset] = char(value);
        return *this;
    }
    TTestImage& Word(int offset, quint16 value) {
        // Words are stored little-endian: 1040 becomes 0x10 at the offset and 0x04 after it.
        return Byte(offset, quint8(value & 0xFF)).Byte(offset + 1, quint8(value >> 8));
    }
    TTestImage& Text(int offset, int size, const QByteArray& text, char pad = ' ') {
        // Writes exactly size bytes, truncating longer text and padding shorter text with pad.
        for (int i = 0; i < size; ++i)
            m_bytes[offset + i] = i < text.size() ? text[i] : pad;
        return *this;
    }
    TTestImage& Layout(const char* name) {
        return Text(LayoutFieldOffset, LayoutFieldSize, "#" + QByteArray(name) + "#");
    }
    TTestImage& Mcu(const char* name) {
        // The MCU tag is padded with 0xFF rather than spaces.
        return Text(McuFieldOffset, McuFieldSize, "#Ondrel_32*" + QByteArray(name) + "#", char(0xFF));
    }
    TTestImage& Name(const char* name) { return Text(NameFieldOffset, NameFieldSize, QByteArray(name)); }

    const QByteArray& Bytes() const { return m_bytes; }
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
