#include "DirectStream.h"

#include <new>

namespace velmor {

int CDirectStream::Init(const StreamParameters& parameters, const char* version, int streamSize) {
    auto stream = std::unique_ptr<z_stream>(new (std::nothrow) z_stream{});
    if (!stream) return Z_MEM_ERROR;
    // The host's allocator serves the direct stream, as it would serve zlib's.
    stream->zalloc = record_->zalloc;
    stream->zfree = record_->zfree;
    stream->opaque = record_->opaque;
    const int result =
        deflateInit2_(stream.get(), parameters.level, parameters.method, parameters.windowBits,
                      parameters.memLevel, parameters.strategy, version, streamSize);
    if (result != Z_OK) return result;
    stream_ = std::move(stream);
    StartCounting();
    return Z_OK;
}

void CDirectStream::StartCounting() {
    dictionaryCounted_ = 0;
    endPending_ = false;
    // Only the counters and the check start again; the host's buffers are left alone.
    record_->total_in = stream_->total_in;
    record_->total_out = stream_->total_out;
    record_->adler = stream_->adler;
    record_->data_type = stream_->data_type;
    record_->msg = Z_NULL;
}

int CDirectStream::End() {
    if (!stream_) return Z_OK;
    const int result = deflateEnd(stream_.get());
    stream_.reset();
    return result;
}

void CDirectStream::CopyFieldsIn() {
    z_stream& s = *stream_;
    s.next_in = record_->next_in;
    s.avail_in = record_->avail_in;
    s.total_in = record_->total_in;
    s.next_out = record_->next_out;
    s.avail_out = record_->avail_out;
    s.total_out = record_->total_out;
    s.adler = record_->adler;
    s.data_type = record_->data_type;
}

void CDirectStream::CopyFieldsOut() {
    const z_stream& s = *stream_;
    record_->next_in = s.next_in;
    record_->avail_in = s.avail_in;
    record_->total_in = s.total_in;
    record_->next_out = s.next_out;
    record_->avail_out = s.avail_out;
    record_->total_out = s.total_out;
    record_->adler = s.adler;
    record_->data_type = s.data_type;
    record_->msg = s.msg;
}

int CDirectStream::Deflate(int flush) {
    CopyFieldsIn();
    const int result = deflate(stream_.get(), flush);
    CopyFieldsOut();
    return result;
}

int CDirectStream::Params(int level, int strategy) {
    CopyFieldsIn();
    const int result = deflateParams(stream_.get(), level, strategy);
    CopyFieldsOut();
    return result;
}

int CDirectStream::SetDictionary(const Bytef* dictionary, uInt length) {
    // zlib reads the dictionary through its input, which total_in then counts: the host sees
    // exactly that, and the stream remembers it is not data.
    const uLong before = record_->total_in;
    CopyFieldsIn();
    const int result = deflateSetDictionary(stream_.get(), dictionary, length);
    CopyFieldsOut();
    dictionaryCounted_ += record_->total_in - before;
    return result;
}

int CDirectStream::Prime(int bits, int value) {
    CopyFieldsIn();
    const int result = deflatePrime(stream_.get(), bits, value);
    CopyFieldsOut();
    return result;
}

int CDirectStream::SetHeader(gz_headerp header) { return deflateSetHeader(stream_.get(), header); }

int CDirectStream::Tune(int goodLength, int maxLazy, int niceLength, int maxChain) {
    return deflateTune(stream_.get(), goodLength, maxLazy, niceLength, maxChain);
}

int CDirectStream::Pending(unsigned* pending, int* bits) {
    return deflatePending(stream_.get(), pending, bits);
}

int CDirectStream::GetDictionary(Bytef* dictionary, uInt* length) {
    return deflateGetDictionary(stream_.get(), dictionary, length);
}

int CDirectStream::Reset(int level, int strategy, bool keepMatchState) {
    const int result =
        keepMatchState ? deflateResetKeep(stream_.get()) : deflateReset(stream_.get());
    if (result != Z_OK) return result;
    // Right after a reset deflateParams only records the values; it writes nothing.
    deflateParams(stream_.get(), level, strategy);
    StartCounting();
    return Z_OK;
}

uLong CDirectStream::Bound(uLong sourceLength) { return deflateBound(stream_.get(), sourceLength); }

int CDirectStream::CopyTo(CDirectStream& copy) const {
    auto stream = std::unique_ptr<z_stream>(new (std::nothrow) z_stream{});
    if (!stream) return Z_MEM_ERROR;
    const int result = deflateCopy(stream.get(), stream_.get());
    if (result != Z_OK) return result;
    copy.stream_ = std::move(stream);
    copy.dictionaryCounted_ = dictionaryCounted_;
    copy.endFlush_ = endFlush_;
    copy.endPending_ = endPending_;
    return Z_OK;
}

int CDirectStream::EndData() {
    // A stream that has taken no data and holds no bits writes only its header (if it has not
    // yet); otherwise a sync flush completes the data, and leaves it on a boundary.
    int bits = 0;
    deflatePending(stream_.get(), Z_NULL, &bits);
    endFlush_ = DataTaken() == 0 && bits == 0 ? Z_BLOCK : Z_SYNC_FLUSH;
    endPending_ = true;
    const int result = ContinueEnd();
    // Writing the header of a stream with a preset dictionary starts the data's check afresh.
    record_->adler = stream_->adler;
    record_->data_type = stream_->data_type;
    return result;
}

void CDirectStream::DeliverEnd() {
    if (endPending_ && record_->avail_out != 0) ContinueEnd();
}

int CDirectStream::ContinueEnd() {
    z_stream& s = *stream_;
    s.next_in = record_->next_in;
    s.avail_in = 0;
    s.next_out = record_->next_out;
    s.avail_out = record_->avail_out;
    char* const message = s.msg;
    const uInt space = s.avail_out;
    const int result = deflate(&s, endFlush_);
    s.msg = message;
    const uInt written = space - s.avail_out;
    record_->next_out += written;
    record_->avail_out -= written;
    record_->total_out += written;
    // zlib has completed a flush when it returns with output space to spare.
    if (result < Z_OK && result != Z_BUF_ERROR) return result;
    if (s.avail_out != 0) endPending_ = false;
    return Z_OK;
}

uInt CDirectStream::Window(Bytef* out) const {
    uInt length = 0;
    deflateGetDictionary(stream_.get(), out, &length);
    return length;
}

}  // namespace velmor
