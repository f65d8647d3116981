/* The board's USB-UART towards the PC, 8N1: received bytes and bytes to
 * send go through rings served by interrupts. */
#ifndef HOST_UART_H
#define HOST_UART_H

#include <stdint.h>

void host_uart_init(uint32_t baud);
/* Changes the speed once everything sent has left. */
void host_uart_set_baud(uint32_t baud);
/* The receive ring's ends (the interrupt moves the head). */
extern volatile uint8_t host_uart_rx_head;
extern volatile uint8_t host_uart_rx_tail;
/* Whether a received byte waits; inline, for loops that must also watch a
 * pin closely. */
static inline uint8_t host_uart_available(void) { return host_uart_rx_head != host_uart_rx_tail; }
/* The next received byte, or -1 when none came before the deadline
 * (a clock_now value). */
int16_t host_uart_read(uint32_t deadline);
/* The next received byte, or -1 at once when none is waiting. */
int16_t host_uart_poll(void);
/* Queues a byte; waits only while 64 bytes are queued already. */
void host_uart_write(uint8_t byte);
/* From now on no interrupt sends: the caller moves the queued bytes out by
 * calling host_uart_pump often (one byte a call when the transmitter has
 * room), so that no interrupt delays its own bit timing. */
void host_uart_use_polled_sending(void);
void host_uart_pump(void);
/* Waits until the last byte has left the transmitter. */
void host_uart_flush(void);
/* Drops every received byte not read yet. */
void host_uart_discard(void);

#endif
