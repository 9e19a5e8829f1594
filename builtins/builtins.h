/*
** Declarations of every builtin, by family.  Each is reached from
** templates through the table in registry.cpp under its own name:
** %%eval calls base_eval, %%[T].next calls table_next.
*/
#ifndef QUARN_BUILTINS_BUILTINS_H
#define QUARN_BUILTINS_BUILTINS_H

#include "vm/value.h"

/*
** The state builtins keep while a request runs (table objects, file
** objects, the directory listing), ended for the next request: open files
** and directories are closed.
*/
void reset_tables();
void reset_files();
void reset_listing();

/* variables.cpp: variables and expressions */
t_Value base_eval(const t_Value* args);
t_Value base_random(const t_Value* args);
t_Value base_env(const t_Value* args);
t_Value base_getconfig(const t_Value* args);
t_Value base_var(const t_Value* args);
t_Value base_setvar(const t_Value* args);
t_Value base_tmpvar(const t_Value* args);

/* system.cpp: commands, link bases, directory listings */
t_Value base_exec(const t_Value* args);
t_Value base_merge(const t_Value* args);
t_Value base_cgibin(const t_Value* args);
t_Value base_securecgibin(const t_Value* args);
t_Value base_baseref(const t_Value* args);
t_Value base_securebaseref(const t_Value* args);
t_Value base_templateroot(const t_Value* args);
t_Value base_dirreadfirst(const t_Value* args);
t_Value base_dirreadnext(const t_Value* args);
t_Value base_filereadfirst(const t_Value* args);
t_Value base_filereadnext(const t_Value* args);
t_Value base_dirgetname(const t_Value* args);
t_Value base_filegetname(const t_Value* args);
t_Value base_filegetsize(const t_Value* args);
t_Value base_dirgettime(const t_Value* args);
t_Value base_filegettime(const t_Value* args);
t_Value base_dirgetdate(const t_Value* args);
t_Value base_filegetdate(const t_Value* args);
t_Value base_dirgettimestamp(const t_Value* args);
t_Value base_filegettimestamp(const t_Value* args);
t_Value base_dirchange(const t_Value* args);

/* db/sessions.cpp: session upkeep */
t_Value base_maintenance(const t_Value* args);

/* dates.cpp: dates, times and formatting */
t_Value base_version(const t_Value* args);
t_Value base_language(const t_Value* args);
t_Value base_year(const t_Value* args);
t_Value base_month(const t_Value* args);
t_Value base_day(const t_Value* args);
t_Value base_weekday(const t_Value* args);
t_Value base_monthname(const t_Value* args);
t_Value base_date(const t_Value* args);
t_Value base_time(const t_Value* args);
t_Value base_timestamp(const t_Value* args);
t_Value base_lastref(const t_Value* args);
t_Value base_username(const t_Value* args);
t_Value base_todate(const t_Value* args);
t_Value base_totime(const t_Value* args);
t_Value base_totimestamp(const t_Value* args);
t_Value base_tohref(const t_Value* args);
t_Value base_tohtml(const t_Value* args);
t_Value base_toprice(const t_Value* args);

/* strings.cpp: texts and numbers */
t_Value base_strcmp(const t_Value* args);
t_Value base_left(const t_Value* args);
t_Value base_right(const t_Value* args);
t_Value base_mid(const t_Value* args);
t_Value base_upper(const t_Value* args);
t_Value base_lower(const t_Value* args);
t_Value base_length(const t_Value* args);
t_Value base_pos(const t_Value* args);
t_Value base_in(const t_Value* args);
t_Value base_filter(const t_Value* args);
t_Value base_include(const t_Value* args);
t_Value base_crypt(const t_Value* args);
t_Value base_tofloat(const t_Value* args);
t_Value base_toint(const t_Value* args);
t_Value base_showfloat(const t_Value* args);
t_Value base_round(const t_Value* args);

/* database.cpp: statements, rows and tables */
t_Value base_dbupdate(const t_Value* args);
t_Value base_dbsql(const t_Value* args);
t_Value base_dbinsert(const t_Value* args);
t_Value base_dbdelete(const t_Value* args);
t_Value base_dbcopytable(const t_Value* args);
t_Value base_dbdrop(const t_Value* args);
t_Value base_dbsaveform(const t_Value* args);

/* tables.cpp: table objects, %%[TABLE].method[...] and %%[TABLE].[FIELD] */
t_Value table_lookup(const t_Value* args);
t_Value table_get(const t_Value* args);
t_Value table_columnname(const t_Value* args);
t_Value table_inputfield(const t_Value* args);
t_Value table_first(const t_Value* args);
t_Value table_last(const t_Value* args);
t_Value table_next(const t_Value* args);
t_Value table_prev(const t_Value* args);
t_Value table_at(const t_Value* args);
t_Value table_eof(const t_Value* args);
t_Value table_bof(const t_Value* args);
t_Value table_columns(const t_Value* args);
t_Value table_rows(const t_Value* args);
t_Value table_row(const t_Value* args);
t_Value table_select(const t_Value* args);
t_Value table_searchform(const t_Value* args);
t_Value table_seek(const t_Value* args);

/* files.cpp: file objects, %%[FILE].fileopen[path, mode] and the other file methods */
t_Value table_fileopen(const t_Value* args);
t_Value table_fileclose(const t_Value* args);
t_Value table_filewrite(const t_Value* args);
t_Value table_filewriteline(const t_Value* args);
t_Value table_filereadline(const t_Value* args);
t_Value table_fileeof(const t_Value* args);

#endif
