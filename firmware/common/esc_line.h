/* The ESC signal lines as half-duplex serial lines (8N1, idle high): the
 * pin is driven only while sending and otherwise held high by the pull-up,
 * so the ESC can answer on the same wire. Bit times come from timer 1. */
#ifndef ESC_LINE_H
#define ESC_LINE_H

#include <stdint.h>

void esc_line_init(void);
/* Work (short, a few dozen cycles) done while a byte is being received,
 * between the samples; none by default. */
void esc_line_set_idle_work(void (*work)(void));
void esc_line_set_baud(uint32_t baud);
/* Drives the line of the channel for the bytes and releases it after the
 * last stop bit. */
void esc_line_send(uint8_t channel, const uint8_t* bytes, uint16_t count);
void esc_line_send_byte(uint8_t channel, uint8_t byte);
/* The same in steps, for bytes that come one by one: begin drives the line
 * and returns the first start time, put sends a byte at *start (or now,
 * when that has passed) and moves *start to the end of its stop bit, end
 * waits for that end and releases the line. */
uint16_t esc_line_begin(uint8_t channel);
void esc_line_put(uint8_t channel, uint8_t byte, uint16_t* start);
void esc_line_end(uint8_t channel, uint16_t start);
/* One byte from the line: -1 when no start bit came before the deadline (a
 * clock_now value), -2 for a byte without its stop bit. */
int16_t esc_line_receive(uint8_t channel, uint32_t deadline);
/* The rest of a byte whose start bit began at start (a clock_now16 value,
 * taken right at the falling edge): the byte, -2 without its stop bit, -3
 * when the line was high again at the middle of the start bit (a spike). */
int16_t esc_line_receive_started(uint8_t channel, uint16_t start);
/* Timer ticks of one byte (10 bits) at the line's speed. */
uint16_t esc_line_byte_ticks(void);
/* Whether the line is low now (a start bit is under way). */
uint8_t esc_line_low(uint8_t channel);

#endif
