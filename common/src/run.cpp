#include "niv/run.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace niv {

void Console::write(std::string_view text) {
    if (sink_ != nullptr) {
        sink_->append(text);
        return;
    }
    // Straight to the console, all of it at once as the line is complete (what a write to the
    // C stream followed by its flush did, without copying through the stream's buffer); what
    // the C stream may hold from elsewhere goes first.
    std::fflush(stdout);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // a console that cannot be written loses the text, as the stream did
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

Run::Run(const Catalogue& catalogue, std::filesystem::path dir)
    : cat_(catalogue), dir_(std::move(dir)) {}

void Run::set_name(std::string name) {
    name.resize(8, ' ');
    name_ = std::move(name);
}

std::filesystem::path Run::path(std::string_view ext) const {
    const auto n = file_name(name_, ext);
    return dir_ / (n ? *n : std::string("?.") + std::string(ext));
}

int Run::open(File& f, std::string_view ext, OpenStatus status, Form form,
              int record_length) {
    const auto n = file_name(name_, ext);
    if (!n) return ENOENT;  // no file can be named from a blank name: "no such file"
    const int iostat = f.open(dir_ / *n, status, form, record_length);
    if (iostat == 0 && status != OpenStatus::Old) watch(f);
    return iostat;
}

void Run::watch(File& f) {
    f.on_failure([this](const File& failed, int iostat) { write_failed(failed, iostat); });
}

void Run::write_failed(const File& f, int iostat) {
    aborted_ = true;
    const std::string file = f.path().filename().string();
    const Message* m = nullptr;
    for (const Message& e : cat_.messages)
        if (cat_.write_error != 0 && cat_.write_error >= e.lo && cat_.write_error <= e.hi) m = &e;
    const auto console_text = [&] {
        if (m == nullptr)
            return format("(\" ERROR: \" A \" cannot be written; error number IOSTAT =\" I4 \"; run terminated\")",
                          file, iostat);
        std::vector<Arg> a;
        for (const char v : m->values) {
            if (v == 'C') a.emplace_back(iostat);
            else if (v == 'X') a.emplace_back(std::string_view(file));
            else if (v == 'N') a.emplace_back(std::string_view(name_));
        }
        return layout(m->layout).render(a);
    };
    // The error file itself, or a failure while one is being reported: the console is the
    // only place left.
    if (m == nullptr || &f == &errors_ || in_write_failure_) {
        console_.write(console_text());
        return;
    }
    in_write_failure_ = true;
    int code = iostat;
    error(cat_.write_error, code, {std::string_view(file)});
    // The message must not be lost with the disk that is full: when the error file could not
    // take it, it goes to the console.
    if (!errors_.is_open() || errors_.flush() != 0) console_.write(console_text());
    in_write_failure_ = false;
}

void Run::write(Dest dest, std::string_view text) {
    switch (dest) {
    case Dest::None:
        break;
    case Dest::Console:
        console_.write(text);
        break;
    case Dest::Report:
        report_.write(text);
        break;
    case Dest::ErrorFile:
        errors_.write(text);
        break;
    }
}

int Run::ensure_error_file() {
    if (errors_.is_open()) return 0;
    if (error_file_made_) return EBADF;  // it failed and was closed: nothing more goes there
    const int iostat = open(errors_, cat_.error_ext, OpenStatus::New);
    if (iostat == 0) error_file_made_ = true;
    return iostat;
}

std::string Run::write_message(const Message& m, int code, std::initializer_list<Arg> extra) {
    std::vector<Arg> args;
    const auto trimmed = [&] {
        const auto b = name_.find_first_not_of(' ');
        const auto e = name_.find_last_not_of(' ');
        return b == std::string::npos ? std::string_view{}
                                      : std::string_view(name_).substr(b, e - b + 1);
    }();
    auto next = extra.begin();
    for (const char v : m.values) {
        switch (v) {
        case 'N':
            args.emplace_back(std::string_view(name_));
            break;
        case 'n':
            args.emplace_back(trimmed);
            break;
        case 'C':
            args.emplace_back(code);
            break;
        case 'X':
            if (next != extra.end()) args.push_back(*next++);
            break;
        default:
            break;
        }
    }
    if (!m.before.empty()) write(m.dest, layout(m.before).render({}));
    std::string text = layout(m.layout).render(args);
    write(m.dest, text);
    return text;
}

void Run::error(int number, int& code, std::initializer_list<Arg> extra) {
    // The title file: nothing else exists yet, so the message goes to the console only.
    if (number == 101) {
        write_message(cat_.title_error, code, extra);
        aborted_ = true;
        return;
    }
    if (const int iostat = ensure_error_file(); iostat != 0) {
        // The message being reported is replaced by the one for the error file itself.
        write_message(cat_.error_file_error, iostat, {});
        aborted_ = true;
        return;
    }
    const Message* m = &cat_.unlisted;
    if (number > 0) {
        for (const Message& e : cat_.messages) {
            if (number >= e.lo && number <= e.hi) {
                m = &e;
                break;
            }
        }
    }
    write_message(*m, code, extra);
    switch (m->effect) {
    case Effect::InputError:
        code = 2;
        break;
    case Effect::Warning:
    case Effect::Return:
        break;
    case Effect::Fatal:
        aborted_ = true;
        break;
    case Effect::Premature:
        write(Dest::ErrorFile, layout(cat_.premature_end).render({}));
        aborted_ = true;
        break;
    }
}

void Run::close_files() {
    report_.close(CloseStatus::Keep);
    errors_.close(CloseStatus::Keep);
}

}  // namespace niv
