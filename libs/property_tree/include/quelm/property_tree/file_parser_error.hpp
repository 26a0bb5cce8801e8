#pragma once

// file_parser_error: a reader's error with the file name and line. Its text
// is the file name ("<unspecified file>" when empty), then "(" line ")"
// unless the line is 0, then ": " and the message.

#include <string>

#include <quelm/property_tree/exceptions.hpp>

namespace quelm::property_tree {

class QUELM_SYMBOL_VISIBLE file_parser_error : public ptree_error {
public:
    file_parser_error(std::string const& message, std::string const& filename, unsigned long line)
        : ptree_error(compose_message(message, filename, line)),
          message_(message),
          filename_(filename),
          line_(line) {}

    std::string message() const { return message_; }
    std::string filename() const { return filename_; }
    // 0 when the error has no line.
    unsigned long line() const noexcept { return line_; }

private:
    static std::string compose_message(std::string const& message, std::string const& filename,
                                       unsigned long line) {
        std::string text = filename.empty() ? "<unspecified file>" : filename;
        if (line != 0) text += "(" + std::to_string(line) + ")";
        return text + ": " + message;
    }

    std::string message_;
    std::string filename_;
    unsigned long line_;
};

}  // namespace quelm::property_tree
