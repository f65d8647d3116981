/* 4-way interface firmware: the PC's framed requests at 38400 baud on the
 * board's USB-UART, the ESCs' own 32-bit bootloaders on up to 4 (Mega
 * boards: 8) signal lines at 19200 baud. Requests are stored and forwarded:
 * a whole frame comes in, the ESC work is done, the reply goes out. */
#include "avr_parts.h"
#include "clock.h"
#include "crc16.h"
#include "esc_boot.h"
#include "esc_line.h"
#include "host_uart.h"

#include <avr/interrupt.h>
#include <avr/pgmspace.h>

#ifndef FOURWAY_VERSION_HIGH
#define FOURWAY_VERSION_HIGH 200
#endif
#ifndef FOURWAY_VERSION_LOW
#define FOURWAY_VERSION_LOW 10
#endif

#define HOST_BAUD 38400UL
#define PROTOCOL_VERSION 108
/* "m" as first letter: one interface for several ESCs, so the PC does not
 * ask for the power of each ESC on every connect. */
static const char interface_name[] PROGMEM = "m4wArduino";

#define LOCAL_ESCAPE 0x2F
#define REMOTE_ESCAPE 0x2E

enum {
    CMD_INTERFACE_TEST_ALIVE = 0x30,
    CMD_PROTOCOL_GET_VERSION = 0x31,
    CMD_INTERFACE_GET_NAME = 0x32,
    CMD_INTERFACE_GET_VERSION = 0x33,
    CMD_INTERFACE_EXIT = 0x34,
    CMD_DEVICE_RESET = 0x35,
    CMD_DEVICE_INIT_FLASH = 0x37,
    CMD_DEVICE_PAGE_ERASE = 0x39,
    CMD_DEVICE_READ = 0x3A,
    CMD_DEVICE_WRITE = 0x3B,
    CMD_DEVICE_READ_EEPROM = 0x3D,
    CMD_DEVICE_WRITE_EEPROM = 0x3E,
    CMD_INTERFACE_SET_MODE = 0x3F,
    CMD_DEVICE_VERIFY = 0x40
};

enum {
    ACK_OK = 0x00,
    ACK_I_INVALID_CMD = 0x02,
    ACK_I_INVALID_CRC = 0x03,
    ACK_I_VERIFY_ERROR = 0x04,
    ACK_D_COMMAND_FAILED = 0x06,
    ACK_D_UNKNOWN_ERROR = 0x07,
    ACK_I_INVALID_CHANNEL = 0x08,
    ACK_I_INVALID_PARAM = 0x09,
    ACK_I_INVALID_PACKAGE = 0x0A,
    ACK_D_GENERAL_ERROR = 0x0F
};

/* The only mode: the ESCs' own 32-bit bootloader. */
#define MODE_ARM_BOOTLOADER 4
/* The ESC's flash pages are 1 KB: a page number times this is its address. */
#define ESC_PAGE_SIZE 1024u

/* Bytes of one request may be this far apart; a frame that stops longer
 * is dropped. */
#define FRAME_GAP_MS 100u

static uint8_t command;
static uint16_t address;
static uint8_t length_byte;
static uint16_t param_count;
static uint8_t params[256];

static uint8_t channel = 0xFF;  /* the connected ESC, 0xFF for none */
static uint8_t booted;          /* channels whose bootloader took a boot init */

static void reply(uint16_t count, uint8_t ack) {
    /* A read reply announces 256 bytes by length 0: a failed read carries
     * one filler byte instead of none. */
    if (count == 0 && (command == CMD_DEVICE_READ || command == CMD_DEVICE_READ_EEPROM)) {
        params[0] = 0;
        count = 1;
    }
    const uint8_t header[5] = {REMOTE_ESCAPE, command, (uint8_t)(address >> 8), (uint8_t)address, (uint8_t)count};
    uint16_t crc = 0;
    for (uint8_t i = 0; i < 5; ++i) {
        crc = crc16_xmodem_update(crc, header[i]);
        host_uart_write(header[i]);
    }
    for (uint16_t i = 0; i < count; ++i) {
        crc = crc16_xmodem_update(crc, params[i]);
        host_uart_write(params[i]);
    }
    crc = crc16_xmodem_update(crc, ack);
    host_uart_write(ack);
    host_uart_write((uint8_t)(crc >> 8));
    host_uart_write((uint8_t)crc);
}

static uint8_t ack_of(uint8_t result) {
    switch (result) {
        case ESC_OK:
            return ACK_OK;
        case ESC_VERIFY:
            return ACK_I_VERIFY_ERROR;
        case ESC_FAILED:
            return ACK_D_COMMAND_FAILED;
        case ESC_BAD_REPLY:
            return ACK_D_UNKNOWN_ERROR;
        default:
            return ACK_D_GENERAL_ERROR;
    }
}

/* Reads one request into command, address, params. False when the frame
 * broke off. The checksum is returned through crc_ok. */
static uint8_t receive_request(uint8_t* crc_ok) {
    while (host_uart_read(clock_now() + 1000UL * CLOCK_TICKS_PER_MS) != LOCAL_ESCAPE) {
        /* Bytes between frames (the PC's listen sequence, noise) are skipped. */
    }
    uint8_t header[4];
    uint16_t crc = crc16_xmodem_update(0, LOCAL_ESCAPE);
    for (uint8_t i = 0; i < 4; ++i) {
        const int16_t byte = host_uart_read(clock_now() + FRAME_GAP_MS * CLOCK_TICKS_PER_MS);
        if (byte < 0) return 0;
        header[i] = (uint8_t)byte;
        crc = crc16_xmodem_update(crc, header[i]);
    }
    command = header[0];
    address = (uint16_t)((header[1] << 8) | header[2]);
    length_byte = header[3];
    param_count = length_byte == 0 ? 256u : length_byte;
    for (uint16_t i = 0; i < param_count; ++i) {
        const int16_t byte = host_uart_read(clock_now() + FRAME_GAP_MS * CLOCK_TICKS_PER_MS);
        if (byte < 0) return 0;
        params[i] = (uint8_t)byte;
        crc = crc16_xmodem_update(crc, params[i]);
    }
    uint16_t sent = 0;
    for (uint8_t i = 0; i < 2; ++i) {
        const int16_t byte = host_uart_read(clock_now() + FRAME_GAP_MS * CLOCK_TICKS_PER_MS);
        if (byte < 0) return 0;
        sent = (uint16_t)((sent << 8) | (uint8_t)byte);
    }
    *crc_ok = sent == crc;
    return 1;
}

/* Whether the length byte fits the command: one parameter byte for all but
 * the block transfers, which carry 1..256 (0 standing for 256). */
static uint8_t length_fits(void) {
    if (command == CMD_DEVICE_WRITE || command == CMD_DEVICE_VERIFY || command == CMD_DEVICE_WRITE_EEPROM) return 1;
    return length_byte == 1;
}

static void run_esc(uint8_t c) {
    esc_boot_run(c);
    booted &= (uint8_t)~(1u << c);
    if (channel == c) channel = 0xFF;
}

static void init_flash(uint8_t c) {
    esc_boot_info_t info;
    if (channel != 0xFF && channel != c) channel = 0xFF;
    if (esc_boot_connect(c, &info) != ESC_OK) {
        if (channel == c) channel = 0xFF;
        reply(0, ACK_D_GENERAL_ERROR);
        return;
    }
    channel = c;
    booted |= (uint8_t)(1u << c);
    params[0] = info.signature_low;
    params[1] = info.signature_high;
    params[2] = info.info[3];
    params[3] = MODE_ARM_BOOTLOADER;
    reply(4, ACK_OK);
}

static void device_command(void) {
    if (channel == 0xFF) {
        reply(0, ACK_D_GENERAL_ERROR);
        return;
    }
    uint8_t r;
    if (command == CMD_DEVICE_PAGE_ERASE) {
        r = esc_boot_set_address(channel, (uint16_t)(params[0] * ESC_PAGE_SIZE));
        if (r == ESC_OK) r = esc_boot_erase(channel);
        reply(0, ack_of(r));
        return;
    }
    r = esc_boot_set_address(channel, address);
    if (command == CMD_DEVICE_READ) {
        const uint16_t count = params[0] == 0 ? 256u : params[0];
        if (r == ESC_OK) r = esc_boot_read(channel, params, count);
        reply(r == ESC_OK ? count : 0, ack_of(r));
        return;
    }
    if (r == ESC_OK) {
        r = command == CMD_DEVICE_WRITE ? esc_boot_write(channel, params, param_count)
                                        : esc_boot_verify(channel, params, param_count);
    }
    reply(0, ack_of(r));
}

static void handle(void) {
    const uint8_t p0 = params[0];
    switch (command) {
        case CMD_INTERFACE_TEST_ALIVE:
            /* With an ESC connected, the ESC must still answer too. */
            if (channel != 0xFF && esc_boot_keep_alive(channel) != ESC_OK) {
                channel = 0xFF;
                reply(0, ACK_D_GENERAL_ERROR);
            } else {
                reply(0, ACK_OK);
            }
            break;
        case CMD_PROTOCOL_GET_VERSION:
            params[0] = PROTOCOL_VERSION;
            reply(1, ACK_OK);
            break;
        case CMD_INTERFACE_GET_NAME: {
            uint8_t n = 0;
            for (char ch; (ch = (char)pgm_read_byte(&interface_name[n])) != 0; ++n) params[n] = (uint8_t)ch;
            reply(n, ACK_OK);
            break;
        }
        case CMD_INTERFACE_GET_VERSION:
            params[0] = FOURWAY_VERSION_HIGH;
            params[1] = FOURWAY_VERSION_LOW;
            reply(2, ACK_OK);
            break;
        case CMD_INTERFACE_EXIT:
            for (uint8_t c = 0; c < LINE_CHANNELS; ++c)
                if (booted & (1u << c)) run_esc(c);
            channel = 0xFF;
            reply(0, ACK_OK);
            break;
        case CMD_DEVICE_RESET:
            if (p0 >= LINE_CHANNELS) {
                reply(0, ACK_I_INVALID_CHANNEL);
                break;
            }
            run_esc(p0);
            reply(0, ACK_OK);
            break;
        case CMD_DEVICE_INIT_FLASH:
            if (p0 >= LINE_CHANNELS)
                reply(0, ACK_I_INVALID_CHANNEL);
            else
                init_flash(p0);
            break;
        case CMD_INTERFACE_SET_MODE:
            /* Only the 32-bit bootloader is served; every other mode is
             * refused as a parameter the interface does not support. */
            reply(0, p0 == MODE_ARM_BOOTLOADER ? ACK_OK : ACK_I_INVALID_PARAM);
            break;
        case CMD_DEVICE_PAGE_ERASE:
        case CMD_DEVICE_READ:
        case CMD_DEVICE_WRITE:
        case CMD_DEVICE_VERIFY:
            device_command();
            break;
        default:
            reply(0, ACK_I_INVALID_CMD);
            break;
    }
}

int main(void) {
    clock_init();
    esc_line_init();
    host_uart_init(HOST_BAUD);
    sei();
    for (;;) {
        uint8_t crc_ok = 0;
        if (!receive_request(&crc_ok)) continue;
        if (!crc_ok)
            reply(0, ACK_I_INVALID_CRC);
        else if (!length_fits())
            reply(0, ACK_I_INVALID_PACKAGE);
        else
            handle();
    }
}
