/*
** Text utilities shared by the builtins: Mid cuts the head off a text,
** Replace swaps one byte for another in place.
*/
#ifndef QUARN_BUILTINS_STRINGS_H
#define QUARN_BUILTINS_STRINGS_H

#include <cstddef>
#include <string>
#include <string_view>

/*
** At most len bytes of src, from its start.  A NUL byte in src ends the
** text there (the copy holds what comes before it), so the result is never
** longer than len and never holds a NUL.
*/
std::string Mid(std::string_view src, size_t len);

/*
** Replaces, in place, every byte of buf equal to from by to.  Replacing by
** NUL ends the text at the first byte replaced (buf is cut there).  A NUL
** from changes nothing: the end of a text is not a byte of it.
*/
void Replace(std::string& buf, char from, char to);

#endif
