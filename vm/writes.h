/*
** Whether the loaded program may change the database.  A page that only
** reads runs the rest of its request in a transaction that reads, without
** the write lock, so that pages of other visitors are served meanwhile.
*/
#ifndef QUARN_VM_WRITES_H
#define QUARN_VM_WRITES_H

namespace vm {

/*
** False when every call of the loaded program names a builtin that never
** changes the database (builtin_reads_only).  True when any call names one
** that may, or names no constant: a call whose name is not pushed by the
** instruction just before it, or that a jump reaches.
*/
bool program_may_write();

}  // namespace vm

#endif
