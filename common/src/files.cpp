#include "niv/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cleanup.hpp"

namespace niv {

namespace {

int errno_or_eio() { return errno != 0 ? errno : EIO; }

// A unique temporary beside `file`, created new (never over an existing file, never through a
// link): "NAME.ext.XXXXXX". Returns the descriptor or -1 with errno set.
int make_temporary(const std::filesystem::path& file, std::filesystem::path& temp) {
    std::string pattern = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) temp = pattern;
    return fd;
}

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

}  // namespace

bool safe_file_name(std::string_view name) {
    const auto e = name.find_last_not_of(' ');
    if (e == std::string_view::npos) return false;
    name = name.substr(0, e + 1);
    if (name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return false;
    return name.find('\0') == std::string_view::npos;
}

std::optional<std::string> file_name(std::string_view analysis, std::string_view ext) {
    const std::string_view name = trim(analysis.substr(0, std::min<std::size_t>(8, analysis.size())));
    if (!safe_file_name(name)) return std::nullopt;
    std::string out(name);
    out += '.';
    out += ext.substr(0, 3);
    return out;
}

File::~File() { close(CloseStatus::Keep); }

File::File(File&& o) noexcept { *this = std::move(o); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close(CloseStatus::Keep);
        fp_ = std::exchange(o.fp_, nullptr);
        path_ = std::move(o.path_);
        reclen_ = o.reclen_;
        created_ = o.created_;
        line_offset_ = o.line_offset_;
        next_offset_ = o.next_offset_;
        dirty_ = o.dirty_;
        block_ = std::move(o.block_);
        block_offset_ = o.block_offset_;
        temp_ = std::move(o.temp_);
        failure_ = o.failure_;
        hook_ = std::move(o.hook_);
        cleanup_slot_ = std::exchange(o.cleanup_slot_, -1);
        line_buffer_ = std::move(o.line_buffer_);
        stream_buffer_ = std::move(o.stream_buffer_);
    }
    return *this;
}

int File::open(const std::filesystem::path& path, OpenStatus status, Form /*form*/,
               int record_length) {
    close(CloseStatus::Keep);
    std::filesystem::path temp;
    int fd = -1;
    const char* mode = "w+";
    switch (status) {
    case OpenStatus::Old: {
        // Without blocking: opening a FIFO for reading would wait for a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            if (S_ISDIR(st.st_mode)) return EISDIR;
            return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? ENODEV : ESPIPE;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        mode = "r";
        break;
    }
    case OpenStatus::New:
        // O_EXCL also refuses a link at the name, dangling or not.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return errno;
        break;
    case OpenStatus::Unknown: {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
        fd = make_temporary(path, temp);
        if (fd < 0) return errno;
        ::fchmod(fd, 0644);
        break;
    }
    }
    fp_ = ::fdopen(fd, mode);
    if (fp_ == nullptr) {
        const int err = errno;
        ::close(fd);
        if (status == OpenStatus::New) ::unlink(path.c_str());
        if (!temp.empty()) ::unlink(temp.c_str());
        return err;
    }
    // An input is read through a buffer of 64 KiB (a results file of 5000 records in a few
    // reads instead of a hundred); the buffer is kept until the stream is closed.
    if (status == OpenStatus::Old) {
        constexpr std::size_t kInputBuffer = std::size_t{1} << 16;
        stream_buffer_ = std::make_unique_for_overwrite<char[]>(kInputBuffer);
        std::setvbuf(fp_, stream_buffer_.get(), _IOFBF, kInputBuffer);
    }
    path_ = path;
    temp_ = std::move(temp);
    reclen_ = record_length;
    created_ = status != OpenStatus::Old;
    line_offset_ = 0;
    next_offset_ = 0;
    dirty_ = false;
    failure_ = 0;
    block_.clear();
    if (created_) {
        const auto& enrolled = temp_.empty() ? path_ : temp_;
        cleanup_slot_ = cleanup::enrol(fd, enrolled.c_str(), !temp_.empty());
    }
    return 0;
}

void File::fail(int err) {
    if (failure_ != 0) return;
    failure_ = err;
    if (hook_) hook_(*this, err);
}

int File::flush_stream() {
    dirty_ = false;
    if (fp_ == nullptr || failure_ != 0) return failure_;
    errno = 0;
    if (std::fflush(fp_) != 0) fail(errno_or_eio());
    return failure_;
}

int File::flush() { return flush_stream(); }

int File::write(std::string_view text) {
    if (fp_ == nullptr) return EBADF;
    if (failure_ != 0 || text.empty()) return failure_;
    errno = 0;
    // The stream belongs to this File alone, so the stream's lock is not taken on every line.
    if (::fwrite_unlocked(text.data(), 1, text.size(), fp_) != text.size()) fail(errno_or_eio());
    dirty_ = true;
    next_offset_ = -1;
    block_.clear();
    return failure_;
}

int File::read_line(std::string& line) {
    line.clear();
    if (fp_ == nullptr) return EBADF;
    // Where this line starts, for backspace: counted from the lengths of the lines read since
    // the file was opened or positioned, asked of the stream after anything else.
    line_offset_ = next_offset_ >= 0 ? next_offset_ : std::ftell(fp_);
    // The whole line with its '\n' (if any) in one call; -1 when not a character was left
    // (the end of the file) or the reading failed before the first one.
    const ssize_t n = ::getdelim(&line_buffer_.data, &line_buffer_.capacity, '\n', fp_);
    if (std::ferror(fp_)) {
        std::clearerr(fp_);
        next_offset_ = -1;
        return EIO;
    }
    if (n <= 0) {
        next_offset_ = -1;
        return std::feof(fp_) ? kIostatEof : errno_or_eio();  // ENOMEM: no room for the line
    }
    next_offset_ = line_offset_ >= 0 ? line_offset_ + n : -1;
    auto len = static_cast<std::size_t>(n);
    if (line_buffer_.data[len - 1] == '\n') --len;
    if (len > 0 && line_buffer_.data[len - 1] == '\r') --len;
    line.assign(line_buffer_.data, len);
    return 0;
}

void File::backspace() {
    if (fp_ != nullptr)
        next_offset_ = std::fseek(fp_, static_cast<long>(line_offset_), SEEK_SET) == 0 ? line_offset_ : -1;
}

void File::rewind() {
    if (fp_ != nullptr) {
        if (dirty_) flush_stream();
        std::rewind(fp_);
        next_offset_ = 0;
    }
}

int File::read_record(std::int64_t record, std::span<std::byte> out) {
    if (fp_ == nullptr) return EBADF;
    if (record < 1 || reclen_ <= 0) return kIostatEof;
    if (dirty_) flush_stream();  // records go straight to the file: what the stream holds goes first
    const std::int64_t offset = (record - 1) * reclen_;
    const auto len = static_cast<std::size_t>(reclen_);
    const auto n = std::min(out.size(), len);
    // Records are served from a block of the file read in one go: files of many small records
    // (model data) are read record by record, in order.
    const bool cached = offset >= block_offset_ &&
                        offset + reclen_ <= block_offset_ + static_cast<std::int64_t>(block_.size());
    if (!cached) {
        constexpr std::size_t kBlock = 1 << 16;
        block_.resize(std::max(kBlock, len));
        const ssize_t got = ::pread(::fileno(fp_), block_.data(), block_.size(), offset);
        if (got < 0) {
            block_.clear();
            return errno;
        }
        block_.resize(static_cast<std::size_t>(got));
        block_offset_ = offset;
        if (block_.size() < len) return kIostatEof;
    }
    const auto* from = block_.data() + (offset - block_offset_);
    std::copy_n(from, n, out.begin());
    return 0;
}

int File::write_record(std::int64_t record, std::span<const std::byte> data) {
    if (fp_ == nullptr) return EBADF;
    if (record < 1 || reclen_ <= 0) return EINVAL;
    if (dirty_) flush_stream();
    if (failure_ != 0) return failure_;
    block_.clear();  // what was read before may change now
    std::vector<std::byte> rec(static_cast<std::size_t>(reclen_), std::byte{0});
    std::copy_n(data.begin(), std::min(data.size(), rec.size()), rec.begin());
    errno = 0;
    const ssize_t put = ::pwrite(::fileno(fp_), rec.data(), rec.size(), (record - 1) * reclen_);
    if (put < 0 || static_cast<std::size_t>(put) != rec.size()) fail(errno_or_eio());
    return failure_;
}

int File::close(CloseStatus status) {
    if (fp_ == nullptr) return 0;
    bool remove = status == CloseStatus::Delete;
    if (created_ && !remove) flush_stream();
    if (!remove && created_) {
        // A file the run created and left without a first record does not survive the run,
        // nor does one whose writing failed (it is cut short).
        struct stat st {};
        const bool ok = ::fstat(::fileno(fp_), &st) == 0;
        const auto size = ok ? st.st_size : 0;
        remove = failure_ != 0 || (reclen_ > 0 ? size < reclen_ : size == 0);
    }
    cleanup::withdraw(cleanup_slot_);
    cleanup_slot_ = -1;
    errno = 0;
    const bool closed = std::fclose(fp_) == 0;
    fp_ = nullptr;
    stream_buffer_.reset();
    if (!closed && created_ && !remove) {
        fail(errno_or_eio());
        remove = true;
    }
    if (!temp_.empty()) {
        // UNKNOWN: the temporary takes the final name only when it is complete; a file that
        // holds nothing leaves no file under the final name either, as a truncation would.
        if (remove) {
            ::unlink(temp_.c_str());
            if (failure_ == 0) ::unlink(path_.c_str());
        } else if (::rename(temp_.c_str(), path_.c_str()) != 0) {
            fail(errno_or_eio());
            ::unlink(temp_.c_str());
        }
        temp_.clear();
    } else if (remove) {
        ::unlink(path_.c_str());
    }
    created_ = false;
    return failure_;
}

namespace {

int write_whole(const std::filesystem::path& file, std::string_view text, bool replace) {
    if (!replace) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0) return EEXIST;
    }
    std::filesystem::path temp;
    const int fd = make_temporary(file, temp);
    if (fd < 0) return errno;
    const int slot = cleanup::enrol(fd, temp.c_str(), true);
    ::fchmod(fd, 0644);
    int err = 0;
    std::size_t done = 0;
    while (done < text.size() && err == 0) {
        errno = 0;
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            err = errno_or_eio();
        }
    }
    cleanup::withdraw(slot);
    errno = 0;
    if (::close(fd) != 0 && err == 0) err = errno_or_eio();
    if (err == 0) {
        // link() gives the temporary its final name only when that name is free; rename()
        // replaces what is there (a link included, not its target).
        if (replace ? ::rename(temp.c_str(), file.c_str()) != 0
                    : ::link(temp.c_str(), file.c_str()) != 0)
            err = errno_or_eio();
    }
    ::unlink(temp.c_str());  // after link(), or after a failure; gone already after rename()
    return err;
}

}  // namespace

int create_file(const std::filesystem::path& file, std::string_view text) {
    return write_whole(file, text, false);
}

int replace_file(const std::filesystem::path& file, std::string_view text) {
    return write_whole(file, text, true);
}

TitleRead read_title(const std::filesystem::path& dir, CloseStatus close_with) {
    TitleRead r;
    File title;
    r.iostat = title.open(dir / std::string(kTitleFile), OpenStatus::Old);
    if (r.iostat != 0) return r;
    std::string line;
    r.iostat = title.read_line(line);
    title.close(close_with);
    if (r.iostat != 0) return r;
    line.resize(8, ' ');
    if (file_name(line, "TIT")) r.name = line;
    return r;
}

}  // namespace niv
