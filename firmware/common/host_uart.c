#include "host_uart.h"

#include "avr_parts.h"
#include "clock.h"

#include <avr/interrupt.h>

#define RING_SIZE 64 /* a power of two */

static volatile uint8_t ring[RING_SIZE];
static volatile uint8_t ring_head;
static volatile uint8_t ring_tail;
static uint8_t sending; /* a byte went out since the last flush */

ISR(HOST_RX_VECT) {
    const uint8_t byte = HOST_UDR;
    const uint8_t next = (uint8_t)((ring_head + 1) & (RING_SIZE - 1));
    if (next != ring_tail) {
        ring[ring_head] = byte;
        ring_head = next;
    }
}

static void apply_baud(uint32_t baud) {
    /* Double speed: the divider's rounding error stays below 1 % up to
     * 57600 baud at 16 MHz and up to 38400 at 8 MHz. */
    const uint16_t ubrr = (uint16_t)((F_CPU + 4UL * baud) / (8UL * baud) - 1UL);
    HOST_UBRRH = (uint8_t)(ubrr >> 8);
    HOST_UBRRL = (uint8_t)ubrr;
    HOST_UCSRA = _BV(HOST_U2X);
}

void host_uart_init(uint32_t baud) {
    apply_baud(baud);
    HOST_UCSRB = _BV(HOST_RXEN) | _BV(HOST_TXEN) | _BV(HOST_RXCIE);
}

void host_uart_set_baud(uint32_t baud) {
    host_uart_flush();
    HOST_UCSRB = 0;
    apply_baud(baud);
    HOST_UCSRB = _BV(HOST_RXEN) | _BV(HOST_TXEN) | _BV(HOST_RXCIE);
}

uint8_t host_uart_available(void) { return ring_head != ring_tail; }

int16_t host_uart_poll(void) {
    if (ring_head == ring_tail) return -1;
    const uint8_t byte = ring[ring_tail];
    ring_tail = (uint8_t)((ring_tail + 1) & (RING_SIZE - 1));
    return byte;
}

int16_t host_uart_read(uint32_t deadline) {
    for (;;) {
        const int16_t byte = host_uart_poll();
        if (byte >= 0) return byte;
        if (clock_passed(deadline)) return -1;
    }
}

void host_uart_write(uint8_t byte) {
    while (!(HOST_UCSRA & _BV(HOST_UDRE))) {
    }
    /* Clearing TXC (by writing one) lets host_uart_flush see this byte leave. */
    HOST_UCSRA = (uint8_t)((HOST_UCSRA & _BV(HOST_U2X)) | _BV(HOST_TXC));
    HOST_UDR = byte;
    sending = 1;
}

void host_uart_flush(void) {
    if (!sending) return;
    while (!(HOST_UCSRA & _BV(HOST_UDRE))) {
    }
    while (!(HOST_UCSRA & _BV(HOST_TXC))) {
    }
    sending = 0;
}

void host_uart_discard(void) { ring_tail = ring_head; }
