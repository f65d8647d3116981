/* Time base: timer 1 counts at F_CPU / 8 and its overflows extend it to
 * 32 bits. All waits and bit times of the firmware are read from it. */
#ifndef CLOCK_H
#define CLOCK_H

#include <avr/io.h>
#include <stdint.h>

#define CLOCK_TICKS_PER_SECOND (F_CPU / 8UL)
#define CLOCK_TICKS_PER_MS (CLOCK_TICKS_PER_SECOND / 1000UL)

void clock_init(void);
/* Ticks since clock_init, 32 bits (wraps after about 35 minutes at 16 MHz). */
uint32_t clock_now(void);
/* The low 16 bits of clock_now, read straight from the counter. */
static inline uint16_t clock_now16(void) { return TCNT1; }
/* Whether the deadline (a clock_now value) has passed. */
uint8_t clock_passed(uint32_t deadline);
/* Waits until the counter reaches the given low 16 bits (at most half a
 * counter period ahead). */
void clock_wait16(uint16_t until);

#endif
