/* The ESC side of the 4-way interface: the commands of the ESCs' own 32-bit
 * bootloader on one signal line. Every function returns an ESC_* result. */
#ifndef ESC_BOOT_H
#define ESC_BOOT_H

#include <stdint.h>

enum {
    ESC_OK = 0,
    ESC_NO_ANSWER,  /* nothing, or not all, came back in time */
    ESC_BAD_REPLY,  /* a reply with a wrong checksum */
    ESC_VERIFY,     /* the bootloader found a difference */
    ESC_FAILED      /* the bootloader refused the command */
};

typedef struct {
    uint8_t info[4];   /* "Q7K" and the revision character */
    uint8_t signature_high;
    uint8_t signature_low;
    uint8_t version;
    uint8_t boot_pages;
    uint8_t status;    /* the status character that acknowledges commands */
} esc_boot_info_t;

/* Sends the boot init and reads the boot info (a few tries). */
uint8_t esc_boot_connect(uint8_t channel, esc_boot_info_t* info);
uint8_t esc_boot_set_address(uint8_t channel, uint16_t address);
/* Erases the page at the current address. */
uint8_t esc_boot_erase(uint8_t channel);
/* count 1..256 bytes from the current address into data. */
uint8_t esc_boot_read(uint8_t channel, uint8_t* data, uint16_t count);
/* Programs or compares count 1..256 bytes at the current address. */
uint8_t esc_boot_write(uint8_t channel, const uint8_t* data, uint16_t count);
uint8_t esc_boot_verify(uint8_t channel, const uint8_t* data, uint16_t count);
uint8_t esc_boot_keep_alive(uint8_t channel);
/* Leaves the bootloader: the ESC starts its firmware (no answer). */
void esc_boot_run(uint8_t channel);

#endif
