// A mutator that knows the segment layer: most changes are made to the logical records
// and the file is cut into segments and cards again, so that the changed bytes reach the
// control record, directory and member data decoders instead of ending as a bad segment
// length. A share of the changes still goes to the raw bytes, segment layer included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t CARD = 80;
constexpr std::uint8_t FIRST = 0x80, LAST = 0x40, CONTROL = 0x20;

struct Record {
    std::uint8_t flags = 0;
    Bytes data;
};

// The logical records of a well-formed input; false for anything else.
bool splitRecords(const std::uint8_t* data, std::size_t size, std::vector<Record>& records) {
    std::size_t p = 0;
    Record current;
    bool open = false;
    while (p < size) {
        const std::uint8_t length = data[p];
        if (length < 3 || p + length > size) break;
        const std::uint8_t flags = data[p + 1];
        if ((flags & 0x0F) != 0) return false;
        if (!open) {
            if ((flags & FIRST) == 0) return false;
            current = Record{flags, {}};
            open = true;
        }
        current.data.insert(current.data.end(), data + p + 2, data + p + length);
        p += length;
        if ((flags & LAST) != 0) {
            records.push_back(std::move(current));
            open = false;
        }
    }
    // What is left must be the padding of the last card.
    for (; p < size; ++p)
        if (data[p] != 0x40) return false;
    return !open && !records.empty();
}

Bytes joinRecords(const std::vector<Record>& records, std::size_t segmentData) {
    Bytes out;
    for (const Record& r : records) {
        if (r.data.empty()) continue;  // a record holds at least one byte
        for (std::size_t at = 0; at < r.data.size(); at += segmentData) {
            const std::size_t n = std::min(segmentData, r.data.size() - at);
            std::uint8_t flags = r.flags & CONTROL;
            if (at == 0) flags |= FIRST;
            if (at + n == r.data.size()) flags |= LAST;
            out.push_back(static_cast<std::uint8_t>(n + 2));
            out.push_back(flags);
            out.insert(out.end(), r.data.begin() + static_cast<std::ptrdiff_t>(at),
                       r.data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
    }
    if (const std::size_t rest = out.size() % CARD; rest != 0) out.insert(out.end(), CARD - rest, 0x40);
    return out;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    std::vector<Record> records;
    if (random() % 5 == 0 || !splitRecords(data, size, records)) return LLVMFuzzerMutate(data, size, maxSize);

    const std::size_t pick = random() % records.size();
    switch (random() % 8) {
        case 0:  // another copy of a record, somewhere else
            records.insert(records.begin() + static_cast<std::ptrdiff_t>(random() % (records.size() + 1)),
                           records[pick]);
            break;
        case 1:  // a record less
            if (records.size() > 1) records.erase(records.begin() + static_cast<std::ptrdiff_t>(pick));
            break;
        case 2:  // two records change places
            std::swap(records[pick], records[random() % records.size()]);
            break;
        case 3:  // a control record becomes data or the other way round
            records[pick].flags ^= CONTROL;
            break;
        default: {  // the bytes of one record
            Bytes& d = records[pick].data;
            const std::size_t original = d.size();
            const std::size_t room = std::max(original, std::min<std::size_t>(maxSize, original * 2 + 64));
            d.resize(room);
            d.resize(LLVMFuzzerMutate(d.data(), original, room));
            break;
        }
    }
    // Usually segments as TSO TRANSMIT cuts them; sometimes shorter ones.
    const std::size_t segmentData = random() % 4 == 0 ? 1 + random() % 80 : 253;
    const Bytes out = joinRecords(records, segmentData);
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
