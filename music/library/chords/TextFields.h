#pragma once

#include <cstdint>

// Fixed-size text fields of the chord and scale records. Every writer is
// bounded by the field's size, cuts at a UTF-8 character boundary and always
// keeps the terminating zero.

// Copies at most `length` bytes of text (all of it when length < 0).
void CopyTextField(char* field, int32_t size, const char* text, int32_t length = -1);
// Appends text after what the field holds.
void AppendTextField(char* field, int32_t size, const char* text);
void FormatTextField(char* field, int32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The longest prefix of at most `limit` bytes that ends on a character boundary.
int32_t CharBoundaryLength(const char* text, int32_t length, int32_t limit);
