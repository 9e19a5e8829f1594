/*
** Writing the p-code file.  Shop requests may load the file while another
** request recompiles the same template, so the file is written under a
** temporary name beside its final place and renamed into it: a reader sees
** the old file or the new one, never a part of one.
*/
#ifndef QUARN_COMPILER_OUTPUT_H
#define QUARN_COMPILER_OUTPUT_H

#include <string>
#include <string_view>

/*
** Writes image to the file path with permission bits 0664 (less the umask).
** Returns true on success.  On failure returns false, sets *why to the
** reason, leaves any existing file at path untouched and removes the
** temporary file.
*/
bool write_pcode_file(const std::string& path, std::string_view image, std::string* why);

#endif
