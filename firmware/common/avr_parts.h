/* Register names that differ between the supported parts, and the pins of
 * the ESC lines. Every other file uses only the names defined here. */
#ifndef AVR_PARTS_H
#define AVR_PARTS_H

#include <avr/io.h>

#ifndef F_CPU
#error "F_CPU (the board's clock in Hz) must be given by the build"
#endif

/* The host UART: USART0 on the newer parts, the single USART on the ATmega8. */
#if defined(UDR0)
#define HOST_UDR UDR0
#define HOST_UCSRA UCSR0A
#define HOST_UCSRB UCSR0B
#define HOST_UBRRL UBRR0L
#define HOST_UBRRH UBRR0H
#define HOST_U2X U2X0
#define HOST_RXEN RXEN0
#define HOST_TXEN TXEN0
#define HOST_RXCIE RXCIE0
#define HOST_UDRE UDRE0
#define HOST_UDRIE UDRIE0
#define HOST_TXC TXC0
#if defined(USART0_RX_vect)
#define HOST_RX_VECT USART0_RX_vect
#else
#define HOST_RX_VECT USART_RX_vect
#endif
#elif defined(UDR)
#define HOST_UDR UDR
#define HOST_UCSRA UCSRA
#define HOST_UCSRB UCSRB
#define HOST_UBRRL UBRRL
#define HOST_UBRRH UBRRH
#define HOST_U2X U2X
#define HOST_RXEN RXEN
#define HOST_TXEN TXEN
#define HOST_RXCIE RXCIE
#define HOST_UDRE UDRE
#define HOST_UDRIE UDRIE
#define HOST_TXC TXC
#define HOST_RX_VECT USART_RXC_vect
#else
#error "unsupported part: no USART"
#endif

/* Timer 1 interrupt mask and flag registers. */
#if defined(TIMSK1)
#define CLOCK_TIMSK TIMSK1
#define CLOCK_TIFR TIFR1
#else
#define CLOCK_TIMSK TIMSK
#define CLOCK_TIFR TIFR
#endif

/* ESC signal lines: one port, one bit per channel. The Mega boards use
 * port A (Arduino pins 22..29, 8 channels), the others port D bits 2..5
 * (Arduino pins 2..5, 4 channels). */
#if defined(__AVR_ATmega2560__) || defined(__AVR_ATmega1280__)
#define LINE_PORT PORTA
#define LINE_DDR DDRA
#define LINE_PIN PINA
#define LINE_CHANNELS 8
#define LINE_FIRST_BIT 0
#else
#define LINE_PORT PORTD
#define LINE_DDR DDRD
#define LINE_PIN PIND
#define LINE_CHANNELS 4
#define LINE_FIRST_BIT 2
#endif

#define LINE_MASK(channel) ((uint8_t)(1u << (LINE_FIRST_BIT + (channel))))

#endif
