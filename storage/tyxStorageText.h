#pragma once

// Small text and number helpers of the storage code.

// The first '/' of text that starts a PCI address component: more than 5
// characters from it on, 4 hexadecimal digits after it, then ':'. Null when
// there is none. Search again from the character after it for the next.
const char* strstr_pcilocation(const char* text);
// Overwrites the trailing white space of text with NULs and returns a
// pointer to its first character that is not white space (text itself when
// it is empty, or only white space).
char* trim_surrounding_whitespace(char* text);
// Copies wordCount 16-bit words of ATA IDENTIFY data from firstWord on into
// out, high byte of each word first (the characters in reading order);
// writes exactly 2 * wordCount bytes and no terminator. 0.
int get_ata_string(char* out, const unsigned char* identify, unsigned long firstWord, unsigned long wordCount);
// Euclid's algorithm; b = 0 gives a.
long compute_gcd(long a, long b);
// text as strtol reads it in base 0, stored in value only when the whole
// text is one number within int's range: 0. Otherwise value is unchanged and
// the result is -1 / -2 below / above long's range, -3 invalid, -4 / -5
// below / above int's range, -6 empty, -7 characters after the number.
int string_to_int(const char* text, int& value);
