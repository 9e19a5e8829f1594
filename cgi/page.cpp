/*
 * Buffers the page in cgiOut and hands each flush to the capture string, else a redirected
 * PageOutput, else standard output. sent_ counts bytes already handed on and used_ counts bytes
 * still buffered, so position() and rewind() stay valid across flushes.
 */
#include "cgi/page.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

PageWriter cgiOut;

void PageWriter::emit(std::string_view bytes) {
  if (sink_) {
    sink_->append(bytes);
    return;
  }
  if (output_) {
    output_->send(bytes);
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    // A signal interrupting the write is retried; a partial write loops on the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return; /* the server went away: nothing to do about it */
    bytes.remove_prefix(size_t(n));
  }
}

void PageWriter::write(std::string_view text) {
  // Example: with 16000 bytes used, a 500-byte text flushes first and is then buffered.
  if (text.size() > kBufferSize - used_) {
    flush();
    if (text.size() >= kBufferSize) {
      /* Larger than the buffer: straight through. */
      sent_ += text.size();
      emit(text);
      return;
    }
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

void PageWriter::put(char c) {
  if (used_ == kBufferSize) flush();
  buffer_[used_++] = c;
}

void PageWriter::write_int(int64_t n) {
  char digits[24];
  char* p = digits + sizeof digits;
  // Negating in unsigned arithmetic keeps the most negative int64_t representable.
  uint64_t u = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (n < 0) *--p = '-';
  write(std::string_view(p, size_t(digits + sizeof digits - p)));
}

void PageWriter::flush() {
  sent_ += used_;
  const size_t n = used_;
  used_ = 0;
  if (n) emit(std::string_view(buffer_, n));
}

bool PageWriter::rewind(size_t position) {
  // Only bytes still in the buffer can be taken back.
  if (position < sent_ || position > sent_ + used_) return false;
  used_ = position - sent_;
  return true;
}

void PageWriter::capture(std::string* sink) {
  flush();
  sink_ = sink;
}

void PageWriter::redirect(PageOutput* out) {
  flush();
  output_ = out;
}
