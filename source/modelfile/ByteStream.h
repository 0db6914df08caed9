#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace timbrix
{
// Little-endian 32-bit values and plain bytes in a buffer of known size: how the saved tone and the
// model file read and write their bytes. Neither class touches a byte outside its buffer. A read or
// write that does not fit does nothing and fails, and so does every one after it, so that a caller
// may make a run of them and look at ok() once.

// Where the reader or the writer is in its buffer, and whether anything has failed.
class ByteCursor
{
public:
    bool ok() const { return ! failed; }

protected:
    explicit ByteCursor (size_t byteCount) : size (byteCount) {}

    bool fits (size_t n)
    {
        failed = failed || n > size - position;
        return ! failed;
    }

    bool advance (size_t n)
    {
        if (! failed)
            position += n;
        return ! failed;
    }

    size_t size;
    size_t position = 0;
    bool failed = false;
};

class ByteReader : public ByteCursor
{
public:
    ByteReader (const uint8_t* data, size_t byteCount) : ByteCursor (byteCount), start (data) {}

    bool u32 (uint32_t& v)
    {
        uint8_t p[4];
        if (! bytes (p, 4))
            return false;
        v = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        return true;
    }

    bool i32 (int32_t& v)
    {
        uint32_t u = 0;
        if (! u32 (u))
            return false;
        v = (int32_t) u;
        return true;
    }

    bool f32 (float& v)
    {
        uint32_t u = 0;
        if (! u32 (u))
            return false;
        std::memcpy (&v, &u, 4);
        return true;
    }

    // n bytes as they are (floats among them only on a little-endian machine).
    bool bytes (void* out, size_t n)
    {
        if (fits (n) && n > 0)
            std::memcpy (out, start + position, n);
        return advance (n);
    }

    // Goes to `offset` from the buffer's start; an offset beyond the end fails.
    bool seek (size_t offset)
    {
        failed = failed || offset > size;
        if (! failed)
            position = offset;
        return ! failed;
    }

    bool atEnd() const { return ! failed && position == size; }

private:
    const uint8_t* start;
};

class ByteWriter : public ByteCursor
{
public:
    ByteWriter (uint8_t* data, size_t byteCount) : ByteCursor (byteCount), start (data) {}

    bool u32 (uint32_t v)
    {
        uint8_t p[4];
        put (p, v);
        return bytes (p, 4);
    }

    bool i32 (int32_t v) { return u32 ((uint32_t) v); }

    bool f32 (float v)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        return u32 (bits);
    }

    bool bytes (const void* data, size_t n)
    {
        if (fits (n) && n > 0)
            std::memcpy (start + position, data, n);
        return advance (n);
    }

    bool zeros (size_t n)
    {
        if (fits (n) && n > 0)
            std::memset (start + position, 0, n);
        return advance (n);
    }

    // Overwrites four bytes written before (a length known only later) without moving.
    bool u32At (size_t offset, uint32_t v)
    {
        failed = failed || offset > position || position - offset < 4;
        if (! failed)
            put (start + offset, v);
        return ! failed;
    }

    size_t written() const { return position; }

private:
    static void put (uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (uint8_t) (v >> (8 * i));
    }

    uint8_t* start;
};

} // namespace timbrix
