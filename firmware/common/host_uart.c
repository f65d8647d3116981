#include "host_uart.h"

#include "avr_parts.h"
#include "clock.h"

#include <avr/interrupt.h>

#define RING_SIZE 64 /* a power of two */
#define TX_RING_SIZE 64 /* a power of two */

static volatile uint8_t ring[RING_SIZE];
volatile uint8_t host_uart_rx_head;
volatile uint8_t host_uart_rx_tail;
#define ring_head host_uart_rx_head
#define ring_tail host_uart_rx_tail
/* Bytes waiting to be sent: the transmitter takes them by interrupt, so a
 * caller that forwards a byte stream never waits for the line. */
static volatile uint8_t tx_ring[TX_RING_SIZE];
static volatile uint8_t tx_head;
static volatile uint8_t tx_tail;
static uint8_t sending; /* a byte went out since the last flush */
static uint8_t tx_polled; /* the caller moves bytes out with host_uart_pump */

#if defined(USART0_UDRE_vect)
#define HOST_UDRE_VECT USART0_UDRE_vect
#elif defined(USART_UDRE_vect)
#define HOST_UDRE_VECT USART_UDRE_vect
#endif

ISR(HOST_UDRE_VECT) {
    if (tx_head == tx_tail) {
        HOST_UCSRB &= (uint8_t)~_BV(HOST_UDRIE);
        return;
    }
    /* Clearing TXC (by writing one) lets host_uart_flush see this byte leave. */
    HOST_UCSRA = (uint8_t)((HOST_UCSRA & _BV(HOST_U2X)) | _BV(HOST_TXC));
    HOST_UDR = tx_ring[tx_tail];
    tx_tail = (uint8_t)((tx_tail + 1) & (TX_RING_SIZE - 1));
}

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
    /* Double speed first, the divider's low byte last: the low byte is the
     * write that takes the new speed into use (simavr works the speed out
     * on that write and ignores a later change of U2X). */
    HOST_UCSRA = _BV(HOST_U2X);
    HOST_UBRRH = (uint8_t)(ubrr >> 8);
    HOST_UBRRL = (uint8_t)ubrr;
}

void host_uart_init(uint32_t baud) {
    apply_baud(baud);
    HOST_UCSRB = _BV(HOST_RXEN) | _BV(HOST_TXEN) | _BV(HOST_RXCIE);
}

void host_uart_set_baud(uint32_t baud) {
    /* Nothing may be on its way: the receiver and transmitter stay on. */
    host_uart_flush();
    apply_baud(baud);
}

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
    const uint8_t next = (uint8_t)((tx_head + 1) & (TX_RING_SIZE - 1));
    while (next == tx_tail) {
        /* Full: the interrupt (or the pump) makes room. */
        if (tx_polled) host_uart_pump();
    }
    tx_ring[tx_head] = byte;
    tx_head = next;
    sending = 1;
    if (!tx_polled) HOST_UCSRB |= _BV(HOST_UDRIE);
}

void host_uart_use_polled_sending(void) {
    tx_polled = 1;
    HOST_UCSRB &= (uint8_t)~_BV(HOST_UDRIE);
}

void host_uart_pump(void) {
    if (tx_head == tx_tail || !(HOST_UCSRA & _BV(HOST_UDRE))) return;
    HOST_UCSRA = (uint8_t)((HOST_UCSRA & _BV(HOST_U2X)) | _BV(HOST_TXC));
    HOST_UDR = tx_ring[tx_tail];
    tx_tail = (uint8_t)((tx_tail + 1) & (TX_RING_SIZE - 1));
}

void host_uart_flush(void) {
    if (!sending) return;
    while (tx_head != tx_tail) {
        if (tx_polled) host_uart_pump();
    }
    while (!(HOST_UCSRA & _BV(HOST_UDRE))) {
    }
    while (!(HOST_UCSRA & _BV(HOST_TXC))) {
    }
    sending = 0;
}

void host_uart_discard(void) { ring_tail = ring_head; }
