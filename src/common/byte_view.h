#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/big_endian.h"

namespace opl {

// A read-only window on bytes of a record. Every read of a format field goes through it:
// a field that lies wholly or partly outside the window is absent (an empty optional),
// never read. Offsets and lengths are checked without overflow.
class ByteView {
public:
    constexpr ByteView() = default;
    constexpr ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    constexpr ByteView(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

    constexpr const std::uint8_t* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr std::span<const std::uint8_t> span() const { return {data_, size_}; }

    // True when `length` bytes from `offset` lie inside the window.
    constexpr bool has(std::size_t offset, std::size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    std::optional<std::uint8_t> u8(std::size_t offset) const {
        if (!has(offset, 1)) return std::nullopt;
        return data_[offset];
    }
    std::optional<std::uint32_t> u16(std::size_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return getBE16(data_ + offset);
    }
    std::optional<std::uint32_t> u24(std::size_t offset) const {
        if (!has(offset, 3)) return std::nullopt;
        return getBE24(data_ + offset);
    }
    std::optional<std::uint32_t> u32(std::size_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        return getBE32(data_ + offset);
    }

    // The `length` bytes from `offset`, or absent when they do not all exist.
    std::optional<ByteView> sub(std::size_t offset, std::size_t length) const {
        if (!has(offset, length)) return std::nullopt;
        return ByteView(data_ + offset, length);
    }
    // Everything from `offset` to the end (empty at the end), or absent past the end.
    std::optional<ByteView> from(std::size_t offset) const {
        if (offset > size_) return std::nullopt;
        return ByteView(data_ + offset, size_ - offset);
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The writable counterpart, for building records: a put outside the window writes
// nothing and answers false.
class MutableByteView {
public:
    constexpr MutableByteView() = default;
    constexpr MutableByteView(std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    constexpr MutableByteView(std::span<std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

    constexpr std::uint8_t* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }
    constexpr ByteView view() const { return ByteView(data_, size_); }
    constexpr bool has(std::size_t offset, std::size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    [[nodiscard]] bool put8(std::size_t offset, std::uint32_t value) const {
        if (!has(offset, 1)) return false;
        data_[offset] = static_cast<std::uint8_t>(value);
        return true;
    }
    [[nodiscard]] bool put16(std::size_t offset, std::uint32_t value) const {
        if (!has(offset, 2)) return false;
        putBE16(data_ + offset, value);
        return true;
    }
    [[nodiscard]] bool put24(std::size_t offset, std::uint32_t value) const {
        if (!has(offset, 3)) return false;
        putBE24(data_ + offset, value);
        return true;
    }
    [[nodiscard]] bool put32(std::size_t offset, std::uint32_t value) const {
        if (!has(offset, 4)) return false;
        putBE32(data_ + offset, value);
        return true;
    }
    std::optional<MutableByteView> sub(std::size_t offset, std::size_t length) const {
        if (!has(offset, length)) return std::nullopt;
        return MutableByteView(data_ + offset, length);
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace opl
