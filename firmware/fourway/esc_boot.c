/*
 * Frames each bootloader command as bytes on one ESC line, followed by their CRC-16/ARC low byte
 * first, and mostly waits for a one-byte acknowledgment. esc_boot_connect should come first,
 * because it records the status character that every later acknowledgment is compared with. Write
 * and verify first load the ESC's buffer with the data and then issue the program or compare
 * command on it, at the address set beforehand.
 */
#include "esc_boot.h"

#include "clock.h"
#include "crc16.h"
#include "esc_line.h"

#define CMD_RUN 0x00
#define CMD_PROG_FLASH 0x01
#define CMD_ERASE_FLASH 0x02
#define CMD_READ_FLASH 0x03
#define CMD_VERIFY_FLASH 0x04
#define CMD_KEEP_ALIVE 0xFD
#define CMD_SET_BUFFER 0xFE
#define CMD_SET_ADDRESS 0xFF

#define ACK_ERROR_VERIFY 0xC0
#define ACK_ERROR_COMMAND 0xC1

/* How long the bootloader may take: a flash page erase or program on the
 * ESC's MCU takes some tens of milliseconds. */
#define FIRST_BYTE_MS 200u
#define NEXT_BYTE_MS 10u
#define CONNECT_TRIES 3u
#define CONNECT_WAIT_MS 100u

/* Used until a connect succeeds; afterwards it holds the last boot info's status byte. */
static uint8_t status_char = 0x30;

/* The CRC covers only the payload and goes out as a second send, so the line is released between
   the payload and its two checksum bytes. */
static void send_with_crc(uint8_t channel, const uint8_t* bytes, uint16_t count) {
    uint16_t crc = 0;
    for (uint16_t i = 0; i < count; ++i) crc = crc16_arc_update(crc, bytes[i]);
    esc_line_send(channel, bytes, count);
    const uint8_t tail[2] = {(uint8_t)crc, (uint8_t)(crc >> 8)};
    esc_line_send(channel, tail, 2);
}

/* Receives count bytes; false when one is missing. */
static uint8_t receive(uint8_t channel, uint8_t* out, uint16_t count, uint16_t first_ms) {
    /* The first byte may take first_ms; each later byte gets NEXT_BYTE_MS counted from the one
       before, so a long reply is never timed as a whole. */
    uint32_t deadline = clock_now() + (uint32_t)first_ms * CLOCK_TICKS_PER_MS;
    for (uint16_t i = 0; i < count; ++i) {
        const int16_t byte = esc_line_receive(channel, deadline);
        /* Both -1 (no start bit in time) and -2 (no stop bit) count as a missing byte. */
        if (byte < 0) return 0;
        out[i] = (uint8_t)byte;
        deadline = clock_now() + (uint32_t)NEXT_BYTE_MS * CLOCK_TICKS_PER_MS;
    }
    return 1;
}

static uint8_t ack_result(uint8_t ack) {
    if (ack == status_char) return ESC_OK;
    if (ack == ACK_ERROR_VERIFY) return ESC_VERIFY;
    return ESC_FAILED;
}

static uint8_t receive_ack(uint8_t channel) {
    uint8_t ack;
    if (!receive(channel, &ack, 1, FIRST_BYTE_MS)) return ESC_NO_ANSWER;
    return ack_result(ack);
}

static uint8_t command(uint8_t channel, uint8_t cmd, uint8_t param) {
    const uint8_t frame[2] = {cmd, param};
    send_with_crc(channel, frame, 2);
    return receive_ack(channel);
}

uint8_t esc_boot_connect(uint8_t channel, esc_boot_info_t* info) {
    static const uint8_t init[] = {0, 0, 0, 0, 0, 0, 0, 0, 0x0D};
    static const uint8_t text[] = {'O', 'n', 'd', 'r', 'e', 'l'};
    /* A silent or short reply, or a last byte outside 0x30..0x3F, leads to the whole init being
       sent again, up to CONNECT_TRIES times. */
    for (uint8_t attempt = 0; attempt < CONNECT_TRIES; ++attempt) {
        esc_line_send(channel, init, sizeof init);
        send_with_crc(channel, text, sizeof text);
        uint8_t reply[9];
        if (!receive(channel, reply, sizeof reply, CONNECT_WAIT_MS)) continue;
        if (reply[8] < 0x30 || reply[8] > 0x3F) continue;
        for (uint8_t i = 0; i < 4; ++i) info->info[i] = reply[i];
        info->signature_high = reply[4];
        info->signature_low = reply[5];
        info->version = reply[6];
        info->boot_pages = reply[7];
        info->status = reply[8];
        /* From here on ack_result counts a command as done only when its acknowledgment equals
           this byte. */
        status_char = reply[8];
        return ESC_OK;
    }
    return ESC_NO_ANSWER;
}

uint8_t esc_boot_set_address(uint8_t channel, uint16_t address) {
    const uint8_t frame[4] = {CMD_SET_ADDRESS, 0, (uint8_t)(address >> 8), (uint8_t)address};
    send_with_crc(channel, frame, 4);
    return receive_ack(channel);
}

uint8_t esc_boot_erase(uint8_t channel) { return command(channel, CMD_ERASE_FLASH, 1); }

uint8_t esc_boot_read(uint8_t channel, uint8_t* data, uint16_t count) {
    const uint8_t frame[2] = {CMD_READ_FLASH, (uint8_t)count}; /* 256 is sent as 0 */
    send_with_crc(channel, frame, 2);
    uint8_t first;
    if (!receive(channel, &first, 1, FIRST_BYTE_MS)) return ESC_NO_ANSWER;
    /* A single byte that is no data: the bootloader refused. */
    data[0] = first;
    /* With count 1 nothing more is asked for here and the tail decides. If the rest is missing,
       the lone byte was an acknowledgment; the plain status character counts as no answer. */
    if (!receive(channel, data + 1, (uint16_t)(count - 1u), NEXT_BYTE_MS)) {
        return first == status_char ? ESC_NO_ANSWER : ack_result(first);
    }
    uint8_t tail[3];
    if (!receive(channel, tail, 3, NEXT_BYTE_MS)) return ESC_NO_ANSWER;
    uint16_t crc = 0;
    /* The CRC is computed over the received data only, not the acknowledgment byte. */
    for (uint16_t i = 0; i < count; ++i) crc = crc16_arc_update(crc, data[i]);
    if (tail[0] != (uint8_t)crc || tail[1] != (uint8_t)(crc >> 8)) return ESC_BAD_REPLY;
    return ack_result(tail[2]);
}

static uint8_t set_buffer(uint8_t channel, const uint8_t* data, uint16_t count) {
    /* The count goes big-endian in two bytes, so 256 fits here, unlike the read's single length
       byte. */
    const uint8_t header[4] = {CMD_SET_BUFFER, 0, (uint8_t)(count >> 8), (uint8_t)count};
    send_with_crc(channel, header, 4); /* the header stays unanswered */
    send_with_crc(channel, data, count);
    return receive_ack(channel);
}

uint8_t esc_boot_write(uint8_t channel, const uint8_t* data, uint16_t count) {
    const uint8_t r = set_buffer(channel, data, count);
    if (r != ESC_OK) return r;
    /* The program command acts on the buffer just loaded, so a failed load returns before it. */
    return command(channel, CMD_PROG_FLASH, 1);
}

uint8_t esc_boot_verify(uint8_t channel, const uint8_t* data, uint16_t count) {
    const uint8_t r = set_buffer(channel, data, count);
    if (r != ESC_OK) return r;
    return command(channel, CMD_VERIFY_FLASH, 1);
}

uint8_t esc_boot_keep_alive(uint8_t channel) {
    const uint8_t frame[2] = {CMD_KEEP_ALIVE, 0};
    send_with_crc(channel, frame, 2);
    uint8_t ack;
    if (!receive(channel, &ack, 1, FIRST_BYTE_MS)) return ESC_NO_ANSWER;
    /* A bootloader that does not know the command still answers: alive. */
    return (ack == status_char || ack == ACK_ERROR_COMMAND) ? ESC_OK : ESC_FAILED;
}

void esc_boot_run(uint8_t channel) {
    const uint8_t frame[2] = {CMD_RUN, 1};
    send_with_crc(channel, frame, 2);
}
