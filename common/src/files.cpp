#include "niv/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace niv {

namespace {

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
        dirty_ = o.dirty_;
        block_ = std::move(o.block_);
        block_offset_ = o.block_offset_;
    }
    return *this;
}

int File::open(const std::filesystem::path& path, OpenStatus status, Form /*form*/,
               int record_length) {
    close(CloseStatus::Keep);
    int flags = 0;
    const char* mode = "r";
    switch (status) {
    case OpenStatus::Old:
        flags = O_RDONLY;
        mode = "r";
        break;
    case OpenStatus::New:
        flags = O_RDWR | O_CREAT | O_EXCL;
        mode = "w+";
        break;
    case OpenStatus::Unknown:
        flags = O_RDWR | O_CREAT | O_TRUNC;
        mode = "w+";
        break;
    }
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    fp_ = ::fdopen(fd, mode);
    if (fp_ == nullptr) {
        const int err = errno;
        ::close(fd);
        if (status != OpenStatus::Old) ::unlink(path.c_str());
        return err;
    }
    path_ = path;
    reclen_ = record_length;
    created_ = status != OpenStatus::Old;
    line_offset_ = 0;
    dirty_ = false;
    block_.clear();
    return 0;
}

void File::write(std::string_view text) {
    if (fp_ != nullptr && !text.empty()) {
        std::fwrite(text.data(), 1, text.size(), fp_);
        dirty_ = true;
        block_.clear();
    }
}

int File::read_line(std::string& line) {
    line.clear();
    if (fp_ == nullptr) return EBADF;
    line_offset_ = std::ftell(fp_);
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(fp_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(fp_)) {
        std::clearerr(fp_);
        return EIO;
    }
    if (!any) return kIostatEof;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return 0;
}

void File::backspace() {
    if (fp_ != nullptr) std::fseek(fp_, static_cast<long>(line_offset_), SEEK_SET);
}

void File::rewind() {
    if (fp_ != nullptr) {
        std::fflush(fp_);
        std::rewind(fp_);
    }
}

int File::read_record(std::int64_t record, std::span<std::byte> out) {
    if (fp_ == nullptr) return EBADF;
    if (record < 1 || reclen_ <= 0) return kIostatEof;
    if (dirty_) {  // records go straight to the file: what the stream holds goes first
        std::fflush(fp_);
        dirty_ = false;
    }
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
    if (dirty_) {
        std::fflush(fp_);
        dirty_ = false;
    }
    block_.clear();  // what was read before may change now
    std::vector<std::byte> rec(static_cast<std::size_t>(reclen_), std::byte{0});
    std::copy_n(data.begin(), std::min(data.size(), rec.size()), rec.begin());
    const ssize_t put = ::pwrite(::fileno(fp_), rec.data(), rec.size(), (record - 1) * reclen_);
    if (put < 0) return errno;
    return static_cast<std::size_t>(put) == rec.size() ? 0 : EIO;
}

void File::close(CloseStatus status) {
    if (fp_ == nullptr) return;
    bool remove = status == CloseStatus::Delete;
    if (!remove && created_) {
        // A file the run created and left without a first record does not survive the run.
        std::fflush(fp_);
        struct stat st {};
        const bool ok = ::fstat(::fileno(fp_), &st) == 0;
        const auto size = ok ? st.st_size : 0;
        remove = reclen_ > 0 ? size < reclen_ : size == 0;
    }
    std::fclose(fp_);
    fp_ = nullptr;
    if (remove) ::unlink(path_.c_str());
    created_ = false;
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
