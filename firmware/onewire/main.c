/* 1-wire bridge firmware: the board's USB-UART on one side, one ESC signal
 * line on the other (channel 1's pin), half-duplex. Towards the PC it acts
 * as a USB-UART cable whose TX and RX are joined on the ESC's wire: every
 * byte the PC sends comes back to it, followed by what the ESC answers.
 *
 * The link starts at 19200 baud. When the PC switches the bootloader's
 * speed (set baud rate command, answered by the ESC), both sides follow
 * once the ESC's answer has reached the PC. The bridge does not keep up
 * with 115200 baud: a switch to it is refused (the ESC gets the command
 * with a spoilt checksum and answers so; the link stays where it is). */
#include "avr_parts.h"
#include "clock.h"
#include "crc16.h"
#include "esc_line.h"
#include "host_uart.h"

#include <avr/interrupt.h>

#define START_BAUD 19200UL
#define LINE_CHANNEL 0
#define CMD_SET_BAUD_RATE 0xFC

/* The PC's last bytes since the ESC last answered. */
static uint8_t burst[4];
static uint8_t burst_length;

static uint32_t baud_of_code(uint8_t code) {
    switch (code) {
        case 1:
            return 19200UL;
        case 2:
            return 38400UL;
        case 3:
            return 57600UL;
        default: /* 115200 (6) among them: beyond what the bridge keeps up with */
            return 0;
    }
}

/* The speed the PC asked for when its whole last burst was one set baud
 * rate command with a good checksum; 0 otherwise. */
static uint32_t requested_baud(void) {
    if (burst_length != 4 || burst[0] != CMD_SET_BAUD_RATE) return 0;
    uint16_t crc = crc16_arc_update(crc16_arc_update(0, burst[0]), burst[1]);
    if (burst[2] != (uint8_t)crc || burst[3] != (uint8_t)(crc >> 8)) return 0;
    return baud_of_code(burst[1]);
}

static void note_burst(uint8_t byte) {
    if (burst_length < sizeof burst) burst[burst_length] = byte;
    if (burst_length < 0xFF) ++burst_length;
}

/* The byte to put on the ESC's line for the PC's byte just noted: the same,
 * except the last checksum byte of a set baud rate command for a speed the
 * bridge does not follow, which is spoilt so that the ESC refuses the
 * switch (the PC still gets its own byte back). */
static uint8_t line_byte(uint8_t byte) {
    if (burst_length != 4 || burst[0] != CMD_SET_BAUD_RATE || baud_of_code(burst[1]) != 0) return byte;
    const uint16_t crc = crc16_arc_update(crc16_arc_update(0, burst[0]), burst[1]);
    if (burst[2] != (uint8_t)crc || burst[3] != (uint8_t)(crc >> 8)) return byte;
    return (uint8_t)(byte ^ 0xFF);
}

/* Bytes from the PC go out on the line back to back while they keep
 * coming; each one also goes back to the PC (the joined TX and RX of a
 * cable). The line is released once no byte follows within about a byte's
 * time. */
static void from_pc(uint8_t byte) {
    uint16_t start = esc_line_begin(LINE_CHANNEL);
    for (;;) {
        host_uart_write(byte);
        note_burst(byte);
        esc_line_put(LINE_CHANNEL, line_byte(byte), &start);
        /* The next byte is due when this one's stop bit ends. */
        while (!host_uart_available() && (int16_t)(clock_now16() - start) < 0) host_uart_pump();
        if (!host_uart_available()) break;
        byte = (uint8_t)host_uart_poll();
    }
    esc_line_end(LINE_CHANNEL, start);
}

/* When the ESC's last byte ended (its stop bit), for the main loop. */
static uint16_t esc_byte_at;

static void from_esc(uint8_t byte) {
    esc_byte_at = clock_now16();
    const uint32_t baud = requested_baud();
    burst_length = 0;
    host_uart_write(byte);
    /* The ESC acknowledged a speed switch with its status character. */
    if (baud != 0 && byte >= 0x30 && byte <= 0x3F) {
        host_uart_flush();
        host_uart_set_baud(baud);
        esc_line_set_baud(baud);
    }
}

int main(void) {
    clock_init();
    esc_line_init();
    host_uart_init(START_BAUD);
    host_uart_use_polled_sending();
    /* The PC gets the ESC's bytes while the next ones come in. */
    esc_line_set_idle_work(host_uart_pump);
    sei();
    const uint8_t mask = LINE_MASK(LINE_CHANNEL);
    for (;;) {
        /* A tight loop: the start edge of the ESC's byte is taken within a
         * few cycles, which the bit timing at 115200 baud needs. */
        if (!(LINE_PIN & mask)) {
            const uint16_t start = clock_now16();
            const int16_t esc = esc_line_receive_started(LINE_CHANNEL, start);
            if (esc >= 0) from_esc((uint8_t)esc);
            continue;
        }
        if (host_uart_available()) {
            from_pc((uint8_t)host_uart_poll());
            continue;
        }
        /* While the ESC's bytes stream in, the PC gets them between the
         * samples of the next byte (idle work); here only after the
         * stream, so that this loop stays tight enough to take the next
         * start edge within a few cycles. */
        if ((uint16_t)(clock_now16() - esc_byte_at) > 2u * esc_line_byte_ticks()) host_uart_pump();
    }
}
