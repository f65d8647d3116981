#include "esc_line.h"

#include "avr_parts.h"
#include "clock.h"

/* Ticks from the start edge to each half bit of a byte, worked out once
 * per speed from the exact bit time, so that no edge drifts by the rounding
 * of a single bit and nothing is computed between two edges. */
static uint16_t half_bit_ticks[21];

#define offset(half_bits) (half_bit_ticks[(half_bits)])

/* The end of the stop bit of the last byte received: sending waits for it,
 * so that a reply never runs into the other side's stop bit. */
static uint16_t line_free_at;
static uint8_t line_free_pending;

static void (*idle_work)(void);

void esc_line_set_idle_work(void (*work)(void)) { idle_work = work; }

/* Waits for a sample time; short work is done meanwhile while it surely
 * ends before the time (8 timer ticks are 64 CPU cycles). */
static void wait_sample(uint16_t until) {
    for (;;) {
        const int16_t left = (int16_t)(until - clock_now16());
        if (left <= 0) return;
        if (left > 8 && idle_work) idle_work();
    }
}

void esc_line_init(void) {
    uint8_t all = 0;
    for (uint8_t c = 0; c < LINE_CHANNELS; ++c) all |= LINE_MASK(c);
    LINE_DDR &= (uint8_t)~all;
    LINE_PORT |= all; /* pull-ups: idle high */
    esc_line_set_baud(19200);
}

void esc_line_set_baud(uint32_t baud) {
    /* One bit in 1/256 timer ticks. */
    const uint32_t bit_x256 = (CLOCK_TICKS_PER_SECOND * 256UL + baud / 2u) / baud;
    for (uint8_t i = 0; i < 21; ++i) half_bit_ticks[i] = (uint16_t)((bit_x256 * i / 2u + 128u) >> 8);
}

uint16_t esc_line_byte_ticks(void) { return offset(20); }

uint8_t esc_line_low(uint8_t channel) { return !(LINE_PIN & LINE_MASK(channel)); }

static void send_bits(uint8_t mask, uint8_t byte, uint16_t start) {
    /* Start bit, 8 data bits LSB first, stop bit. */
    uint16_t frame = (uint16_t)((0x200u | ((uint16_t)byte << 1)));
    for (uint8_t i = 0; i < 10; ++i) {
        wait_sample((uint16_t)(start + offset((uint8_t)(2u * i))));
        if (frame & 1u)
            LINE_PORT |= mask;
        else
            LINE_PORT &= (uint8_t)~mask;
        frame >>= 1;
    }
}

uint16_t esc_line_begin(uint8_t channel) {
    const uint8_t mask = LINE_MASK(channel);
    if (line_free_pending) {
        line_free_pending = 0;
        /* Still ahead (less than a byte away): wait; long past: go. */
        if ((uint16_t)(line_free_at - clock_now16()) < offset(20)) clock_wait16(line_free_at);
    }
    LINE_PORT |= mask;
    LINE_DDR |= mask; /* driven high first: no glitch */
    return (uint16_t)(clock_now16() + 2u);
}

void esc_line_put(uint8_t channel, uint8_t byte, uint16_t* start) {
    /* A start time already past (the caller had no byte ready) begins anew,
     * so that no bit is cut short. */
    if ((int16_t)(clock_now16() - *start) > 0) *start = (uint16_t)(clock_now16() + 2u);
    send_bits(LINE_MASK(channel), byte, *start);
    *start = (uint16_t)(*start + offset(20));
}

void esc_line_end(uint8_t channel, uint16_t start) {
    const uint8_t mask = LINE_MASK(channel);
    wait_sample(start); /* the end of the last stop bit */
    LINE_DDR &= (uint8_t)~mask; /* released, the pull-up keeps it high */
    LINE_PORT |= mask;
}

void esc_line_send(uint8_t channel, const uint8_t* bytes, uint16_t count) {
    uint16_t start = esc_line_begin(channel);
    for (uint16_t i = 0; i < count; ++i) esc_line_put(channel, bytes[i], &start);
    esc_line_end(channel, start);
}

void esc_line_send_byte(uint8_t channel, uint8_t byte) { esc_line_send(channel, &byte, 1); }

/* The rest of a byte whose start edge came at the given time. */
static int16_t receive_from(uint8_t mask, uint16_t start) {
    wait_sample((uint16_t)(start + offset(1)));
    if (LINE_PIN & mask) return -3; /* a spike, not a start bit */
    uint8_t byte = 0;
    for (uint8_t i = 1; i <= 8; ++i) {
        wait_sample((uint16_t)(start + offset((uint8_t)(2u * i + 1u))));
        byte >>= 1;
        if (LINE_PIN & mask) byte |= 0x80u;
    }
    /* The stop bit: done as soon as the line is up, so that the caller has
     * a bit's time or more for the byte before the next start edge. */
    const uint16_t stop_middle = (uint16_t)(start + offset(19));
    while (!(LINE_PIN & mask)) {
        if ((int16_t)(clock_now16() - stop_middle) >= 0) return -2;
    }
    line_free_at = (uint16_t)(start + offset(20));
    line_free_pending = 1;
    return byte;
}

int16_t esc_line_receive_started(uint8_t channel, uint16_t start) {
    const uint8_t mask = LINE_MASK(channel);
    const int16_t byte = receive_from(mask, start);
    if (byte == -2) {
        /* No stop bit: wait (a little) for the line to come back up. */
        const uint32_t deadline = clock_now() + 2UL * CLOCK_TICKS_PER_MS;
        while (!(LINE_PIN & mask) && !clock_passed(deadline)) {
        }
    }
    return byte;
}

int16_t esc_line_receive(uint8_t channel, uint32_t deadline) {
    const uint8_t mask = LINE_MASK(channel);
    for (;;) {
        /* Wait for the falling edge of a start bit; the full clock is read
         * only now and then, so the edge is seen within a few cycles. */
        uint16_t since = clock_now16();
        while (LINE_PIN & mask) {
            if ((uint16_t)(clock_now16() - since) > 0x2000u) {
                if (clock_passed(deadline)) return -1;
                since = clock_now16();
            }
        }
        const int16_t byte = esc_line_receive_started(channel, clock_now16());
        if (byte == -3) continue;
        return byte;
    }
}
