/*
 * Timer 1 runs free at F_CPU / 8; its overflow interrupt counts the high half, and clock_now joins
 * both halves into 32 bits with interrupts held off.
 */
#include "clock.h"

#include "avr_parts.h"

#include <avr/interrupt.h>

static volatile uint16_t overflows;

ISR(TIMER1_OVF_vect) { ++overflows; }

void clock_init(void) {
    TCCR1A = 0;
    TCCR1B = _BV(CS11); /* F_CPU / 8, normal mode */
    CLOCK_TIMSK |= _BV(TOIE1);
}

uint32_t clock_now(void) {
    const uint8_t sreg = SREG;
    cli();
    uint16_t high = overflows;
    const uint16_t low = TCNT1;
    /* An overflow that happened after cli() is still pending. */
    if ((CLOCK_TIFR & _BV(TOV1)) && low < 0x8000u) ++high;
    SREG = sreg;
    return ((uint32_t)high << 16) | low;
}

/* The signed difference stays right across the wrap for deadlines less than half a period away. */
uint8_t clock_passed(uint32_t deadline) { return (int32_t)(clock_now() - deadline) >= 0; }

void clock_wait16(uint16_t until) {
    while ((int16_t)(TCNT1 - until) < 0) {
    }
}
