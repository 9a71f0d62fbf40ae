/*
 * Opens a tape image and walks it once from the first chunk, building the list of its files and
 * the positions where their data starts. A first block that is a VOL1 label sends the walk through
 * label groups; otherwise tape marks alone separate the files. Broken structure fails the whole
 * open, while a wrong block count in the trailer labels only adds a warning. Afterwards startFile
 * seeks the same single reader to a file's recorded position, so starting another file moves the
 * reader that an earlier call returned.
 */
#include "tape/tape_image.h"

#include <algorithm>
#include <cstdio>

#include "tape/tape_labels.h"

namespace opl {

namespace {

Status damage(const std::string& what, std::int64_t offset) {
    return Status::failure(RC_DAMAGED, tapeDamage(what, offset));
}

// The next item must be the label `name`; what stands there instead says what is wrong.
Status expectLabel(const Result<TapeItem>& item, const char* name) {
    if (item.failed()) return item.status();
    const TapeItem& got = item.value();
    switch (got.kind) {
        case TapeItem::TAPE_MARK: return damage("tape mark inside a label group", got.offset);
        case TapeItem::END_OF_IMAGE: return damage("end of the file inside a label group", got.offset);
        case TapeItem::BLOCK: break;
    }
    if (!isTapeLabel(got.data, name)) return damage(std::string("expected a ") + name + " label", got.offset);
    return Status::success();
}

// Passes over further labels of a group (HDR3, UHL1, ...) up to the tape mark that ends it.
Status skipToGroupEnd(TapeBlockReader& reader, const char* group) {
    // The closing tape mark is consumed here, which leaves the reader on the first data block
    // after a header group, or on the next HDR1 or the tape's final mark after a trailer group. A
    // group without further labels is accepted.
    for (;;) {
        Result<TapeItem> item = reader.next();
        if (item.failed()) return item.status();
        const TapeItem& got = item.value();
        if (got.kind == TapeItem::TAPE_MARK) return Status::success();
        if (got.kind == TapeItem::END_OF_IMAGE) return damage("end of the file inside a label group", got.offset);
        if (!isDataSetLabel(got.data))
            return damage(std::string("expected a tape mark after the ") + group + " labels", got.offset);
    }
}

// The label parsers see only a block's bytes, so their message gets the offset here.
template <class T>
Status labelFailure(const Result<T>& parsed, std::int64_t offset) {
    return damage(parsed.message(), offset);
}

}  // namespace

std::string TapeFile::recordFormatLetters() const {
    // 'V' with blocked and spanned gives "VBS", 'F' with blocked and control character 'A' gives
    // "FBA", and the defaults give "U".
    std::string letters(1, recordFormat);
    if (blocked) letters += 'B';
    if (spanned) letters += 'S';
    if (controlCharacter != ' ') letters += controlCharacter;
    return letters;
}

std::size_t tapeFileBlockLimit(const TapeFile& file) {
    // A label's 800 gives a limit of 800, 262144 stays as it is, and 2000000 is cut to 1048575; 0
    // or no label gives 65535.
    if (!file.labeled || file.blockSize == 0) return TAPE_BLOCK_LIMIT;
    // A large-block label may claim up to 2 GiB; no drive writes blocks of more than a
    // few hundred KiB, and buffers are sized by this limit, so it is held to a MiB.
    return std::min<std::size_t>(file.blockSize, TAPE_LARGE_BLOCK_LIMIT);
}

Result<std::unique_ptr<TapeImage>> TapeImage::open(const std::string& path) {
    // The reader keeps a reference to handle_, so the image lives on the heap, where moving the
    // unique_ptr leaves its address unchanged.
    std::unique_ptr<TapeImage> image(new TapeImage());
    image->handle_.path = path;
    image->handle_.openMode = MODE_READ;
    image->handle_.binary = true;
    if (Status opened = fileOpen(image->handle_); opened.failed())
        return Result<std::unique_ptr<TapeImage>>::failure(RC_DAMAGED, "OPEN error: " + opened.message());
    if (Status end = fileSeek(image->handle_, 0, SEEK_END); end.failed())
        return Result<std::unique_ptr<TapeImage>>::failure(RC_DAMAGED, "SEEK error: " + end.message());
    Result<std::int64_t> size = fileTell(image->handle_);
    if (size.failed()) return Result<std::unique_ptr<TapeImage>>::failure(RC_DAMAGED, "TELL error: " + size.message());
    image->fileSize_ = size.value();
    image->reader_ = std::make_unique<TapeBlockReader>(image->handle_, image->fileSize_);
    // Measuring the size left the file at its end. The default position is offset 0 with a
    // previous length of 0, as no chunk comes before the first.
    if (Status start = image->reader_->seek({}); start.failed()) return Failure(start.failureValue());
    if (Status walked = image->walk(); walked.failed()) return Failure(walked.failureValue());
    return image;
}

Status TapeImage::walk() {
    reader_->setBlockLimit(TAPE_BLOCK_LIMIT);
    // Taken before the first read moves on, because an unlabeled tape's first file starts at this
    // very block.
    const TapePosition start = reader_->position();
    Result<TapeItem> first = reader_->next();
    if (first.failed()) return first.status();
    // Only an image without any item is damage here; one that begins with a tape mark opens with
    // an empty file list.
    if (first.value().kind == TapeItem::END_OF_IMAGE) return damage("no tape blocks", 0);
    if (first.value().kind == TapeItem::BLOCK && isTapeLabel(first.value().data, "VOL1"))
        return walkLabeled(first.value());
    return walkUnlabeled(first.value(), start);
}

Status TapeImage::walkLabeled(TapeItem first) {
    // The view in first.data ends with the next read, so the label is parsed before the reader is
    // called again. The same order holds for the labels below.
    Result<VolumeLabel> vol1 = parseVolumeLabel(first.data);
    if (vol1.failed()) return labelFailure(vol1, first.offset);
    volume_ = {true, vol1.value().serial, vol1.value().owner};

    // Further volume labels (VOL2 to VOL9, UVL1 to UVL9) come before the first HDR1.
    Result<TapeItem> item = reader_->next();
    // A failed read ends this loop too and is returned at the top of the next one.
    while (item.ok() && item.value().kind == TapeItem::BLOCK && isVolumeLabel(item.value().data))
        item = reader_->next();

    // One turn takes one whole file: HDR1, HDR2, other labels, tape mark, data blocks, tape mark,
    // two trailer labels, other labels, tape mark. On entry item already holds what should be the
    // HDR1.
    for (std::uint32_t number = 1;; ++number) {
        if (item.failed()) return item.status();
        // A tape mark after a trailer group's own one, or the end of the file, ends the tape.
        if (item.value().kind != TapeItem::BLOCK) return Status::success();
        if (!isTapeLabel(item.value().data, "HDR1")) return damage("expected a HDR1 label", item.value().offset);
        TapeFile file;
        file.number = number;
        file.labeled = true;
        Result<DataSetLabel1> hdr1 = parseDataSetLabel1(item.value().data);
        if (hdr1.failed()) return labelFailure(hdr1, item.value().offset);
        file.name = hdr1.value().name;
        file.sequence = hdr1.value().fileSequence;
        file.created = hdr1.value().created;

        item = reader_->next();
        if (Status hdr2Found = expectLabel(item, "HDR2"); hdr2Found.failed()) return hdr2Found;
        Result<DataSetLabel2> hdr2 = parseDataSetLabel2(item.value().data);
        if (hdr2.failed()) return labelFailure(hdr2, item.value().offset);
        file.recordFormat = hdr2.value().recordFormat;
        // 'R' stands for blocked and spanned together, so it sets both flags; a blank sets
        // neither.
        file.blocked = hdr2.value().blockAttribute == 'B' || hdr2.value().blockAttribute == 'R';
        file.spanned = hdr2.value().blockAttribute == 'S' || hdr2.value().blockAttribute == 'R';
        file.controlCharacter = hdr2.value().controlCharacter;
        file.blockSize = hdr2.value().blockLength;
        file.recordLength = hdr2.value().recordLength;
        file.jobAndStep = hdr2.value().jobAndStep;
        if (Status headerEnd = skipToGroupEnd(*reader_, "header"); headerEnd.failed()) return headerEnd;

        // The header group's tape mark has been read, so this is the first data chunk, or the
        // closing tape mark of a file without blocks.
        file.data = reader_->position();
        file.dataOffset = file.data.offset;
        reader_->setBlockLimit(tapeFileBlockLimit(file));
        // The data blocks are only counted here: they are read (and inflated) when their
        // records are, where damage inside a compressed block is reported.
        for (;;) {
            Result<TapeItem> block = reader_->skip();
            if (block.failed()) return block.status();
            if (block.value().kind == TapeItem::END_OF_IMAGE)
                return damage("end of the file before the trailer labels of file " + std::to_string(number),
                              block.value().offset);
            if (block.value().kind == TapeItem::TAPE_MARK) break;
            ++file.blocksRead;
        }
        // Labels are 80 bytes long, so a file whose block size is 50 would otherwise have its own
        // trailer labels refused.
        reader_->setBlockLimit(TAPE_BLOCK_LIMIT);

        item = reader_->next();
        if (item.failed()) return item.status();
        if (item.value().kind != TapeItem::BLOCK ||
            (!isTapeLabel(item.value().data, "EOF1") && !isTapeLabel(item.value().data, "EOV1")))
            return damage("expected an EOF1 label", item.value().offset);
        Result<DataSetLabel1> eof1 = parseDataSetLabel1(item.value().data);
        if (eof1.failed()) return labelFailure(eof1, item.value().offset);
        file.labelBlockCount = static_cast<std::int64_t>(eof1.value().blockCount);
        // Settled before the next read takes the view away; it decides whether EOV2 or EOF2 must
        // follow.
        const bool endOfVolume = isTapeLabel(item.value().data, "EOV1");
        item = reader_->next();
        if (Status eof2Found = expectLabel(item, endOfVolume ? "EOV2" : "EOF2"); eof2Found.failed()) return eof2Found;
        // Parsed only to check it: the attributes from HDR2 stay in the file's entry.
        Result<DataSetLabel2> eof2 = parseDataSetLabel2(item.value().data);
        if (eof2.failed()) return labelFailure(eof2, item.value().offset);
        if (Status trailerEnd = skipToGroupEnd(*reader_, "trailer"); trailerEnd.failed()) return trailerEnd;

        // With 12 in the label and 11 blocks passed over, the file is still listed with both
        // numbers. The message uses file.name, so it must be built before the move below.
        if (file.labelBlockCount != static_cast<std::int64_t>(file.blocksRead))
            warnings_.push_back({RC_WARNING, "File " + std::to_string(number) + " (" + file.name +
                                                 "): the trailer labels count " +
                                                 std::to_string(file.labelBlockCount) + " blocks, " +
                                                 std::to_string(file.blocksRead) + " were read"});
        files_.push_back(std::move(file));
        item = reader_->next();
    }
}

Status TapeImage::walkUnlabeled(TapeItem first, TapePosition firstPosition) {
    TapeItem item = first;
    TapePosition position = firstPosition;
    for (std::uint32_t number = 1;; ++number) {
        // Two tape marks in a row, or the end of the file, end the tape.
        if (item.kind != TapeItem::BLOCK) return Status::success();
        TapeFile file;
        file.number = number;
        file.sequence = number;
        file.data = position;
        file.dataOffset = position.offset;
        // The block in hand is counted before the next is fetched, so three blocks and a tape mark
        // give 3. The drive's limit set in walk() stays in force throughout.
        while (item.kind == TapeItem::BLOCK) {
            ++file.blocksRead;
            Result<TapeItem> next = reader_->skip();
            if (next.failed()) return next.status();
            item = next.value();
        }
        files_.push_back(std::move(file));
        // Without labels the last file may end with the image itself, with no tape mark behind it.
        if (item.kind == TapeItem::END_OF_IMAGE) return Status::success();
        // Must come between the tape mark and the next skip(), which would already move past the
        // new file's first block.
        position = reader_->position();
        Result<TapeItem> next = reader_->skip();
        if (next.failed()) return next.status();
        item = next.value();
    }
}

Result<TapeBlockReader*> TapeImage::startFile(const TapeFile& file) {
    if (Status sought = reader_->seek(file.data); sought.failed()) return Failure(sought.failureValue());
    reader_->setBlockLimit(tapeFileBlockLimit(file));
    // Reading ahead is switched on last, when position and limit are both set. The walk has
    // already passed over the blocks, so sawCompressed() is known, and an image without compressed
    // blocks does without the thread.
    reader_->setReadAhead(inflateAhead_ && reader_->sawCompressed());
    return reader_.get();
}

}  // namespace opl
