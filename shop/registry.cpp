/*
** The builtins templates can call, by the exact lower-case name the call
** instruction looks up.  Only what is listed here is reachable from a
** template; any other name gives NOTSET.
**
** Adding a builtin: declare it in builtins/builtins.h (general) or
** shop/shop.h (the shop) and add one line here, saying whether it may
** change the database (Data below), keeping
** the table in byte order of the names (checked when the program is built).
*/
#include <algorithm>
#include <iterator>
#include <string_view>

#include "builtins/builtins.h"
#include "shop/shop.h"
#include "vm/dispatch.h"

namespace {

/*
** What a builtin does with the shop's data: Reads when it never changes
** the database, Writes when it may (directly, or by running what a
** template names: another template, code, a statement).  A page whose
** program calls only builtins that read runs without the write lock once
** its session is kept (vm/writes.h); a builtin marked Reads that wrote
** would have to take the lock in the middle of the page, which can fail
** while other requests write.  When in doubt, Writes.
*/
enum class Data { Reads, Writes };

struct Entry {
  std::string_view name;
  Builtin fn;
  Data data;
};

constexpr Entry kBuiltins[] = {
    {"base_baseref", base_baseref, Data::Reads},
    {"base_basketdelete", base_basketdelete, Data::Writes},
    {"base_basketinsert", base_basketinsert, Data::Writes},
    {"base_basketnext", base_basketnext, Data::Reads},
    {"base_basketorder", base_basketorder, Data::Writes},
    {"base_basketprev", base_basketprev, Data::Reads},
    {"base_basketrowsum", base_basketrowsum, Data::Reads},
    {"base_basketrowvat", base_basketrowvat, Data::Reads},
    {"base_basketsum", base_basketsum, Data::Reads},
    {"base_basketupdate", base_basketupdate, Data::Writes},
    {"base_basketvat", base_basketvat, Data::Reads},
    {"base_cataloglink", base_cataloglink, Data::Reads},
    {"base_catalognext", base_catalognext, Data::Reads},
    {"base_catalogprev", base_catalogprev, Data::Reads},
    {"base_cgibin", base_cgibin, Data::Reads},
    {"base_crypt", base_crypt, Data::Reads},
    {"base_currency", base_currency, Data::Reads},
    {"base_date", base_date, Data::Reads},
    {"base_day", base_day, Data::Reads},
    {"base_dbcopytable", base_dbcopytable, Data::Writes},
    {"base_dbdelete", base_dbdelete, Data::Writes},
    {"base_dbdrop", base_dbdrop, Data::Writes},
    {"base_dbinsert", base_dbinsert, Data::Writes},
    {"base_dbsaveform", base_dbsaveform, Data::Writes},
    {"base_dbsql", base_dbsql, Data::Writes},
    {"base_dbupdate", base_dbupdate, Data::Writes},
    {"base_dirchange", base_dirchange, Data::Reads},
    {"base_dirgetdate", base_dirgetdate, Data::Reads},
    {"base_dirgetname", base_dirgetname, Data::Reads},
    {"base_dirgettime", base_dirgettime, Data::Reads},
    {"base_dirgettimestamp", base_dirgettimestamp, Data::Reads},
    {"base_dirreadfirst", base_dirreadfirst, Data::Reads},
    {"base_dirreadnext", base_dirreadnext, Data::Reads},
    {"base_discount", base_discount, Data::Reads},
    {"base_env", base_env, Data::Reads},
    {"base_evailable", base_evailable, Data::Reads},
    {"base_eval", base_eval, Data::Writes},
    {"base_exec", base_exec, Data::Reads},
    {"base_filegetdate", base_filegetdate, Data::Reads},
    {"base_filegetname", base_filegetname, Data::Reads},
    {"base_filegetsize", base_filegetsize, Data::Reads},
    {"base_filegettime", base_filegettime, Data::Reads},
    {"base_filegettimestamp", base_filegettimestamp, Data::Reads},
    {"base_filereadfirst", base_filereadfirst, Data::Reads},
    {"base_filereadnext", base_filereadnext, Data::Reads},
    {"base_filter", base_filter, Data::Reads},
    {"base_getconfig", base_getconfig, Data::Reads},
    {"base_in", base_in, Data::Reads},
    {"base_include", base_include, Data::Writes},
    {"base_language", base_language, Data::Reads},
    {"base_lastref", base_lastref, Data::Reads},
    {"base_left", base_left, Data::Reads},
    {"base_length", base_length, Data::Reads},
    {"base_login", base_login, Data::Writes},
    {"base_lower", base_lower, Data::Reads},
    {"base_maintenance", base_maintenance, Data::Writes},
    {"base_merge", base_merge, Data::Reads},
    {"base_mid", base_mid, Data::Reads},
    {"base_month", base_month, Data::Reads},
    {"base_monthname", base_monthname, Data::Reads},
    {"base_orderrowsum", base_orderrowsum, Data::Reads},
    {"base_orderrowvat", base_orderrowvat, Data::Reads},
    {"base_ordersum", base_ordersum, Data::Reads},
    {"base_ordervat", base_ordervat, Data::Reads},
    {"base_paymentend", base_paymentend, Data::Reads},
    {"base_paymentlist", base_paymentlist, Data::Reads},
    {"base_payorder", base_payorder, Data::Writes},
    {"base_pos", base_pos, Data::Reads},
    {"base_price", base_price, Data::Reads},
    {"base_productlink", base_productlink, Data::Reads},
    {"base_productnext", base_productnext, Data::Reads},
    {"base_productprev", base_productprev, Data::Reads},
    {"base_random", base_random, Data::Reads},
    {"base_right", base_right, Data::Reads},
    {"base_round", base_round, Data::Reads},
    {"base_securebaseref", base_securebaseref, Data::Reads},
    {"base_securecgibin", base_securecgibin, Data::Reads},
    {"base_setvar", base_setvar, Data::Writes},
    {"base_showfloat", base_showfloat, Data::Reads},
    {"base_strcmp", base_strcmp, Data::Reads},
    {"base_templateroot", base_templateroot, Data::Reads},
    {"base_time", base_time, Data::Reads},
    {"base_timestamp", base_timestamp, Data::Reads},
    {"base_tmpvar", base_tmpvar, Data::Reads},
    {"base_tobasket", base_tobasket, Data::Reads},
    {"base_tobasketwindow", base_tobasketwindow, Data::Reads},
    {"base_todate", base_todate, Data::Reads},
    {"base_tofloat", base_tofloat, Data::Reads},
    {"base_tohref", base_tohref, Data::Reads},
    {"base_tohtml", base_tohtml, Data::Reads},
    {"base_toint", base_toint, Data::Reads},
    {"base_toprice", base_toprice, Data::Reads},
    {"base_totime", base_totime, Data::Reads},
    {"base_totimestamp", base_totimestamp, Data::Reads},
    {"base_upper", base_upper, Data::Reads},
    {"base_username", base_username, Data::Reads},
    {"base_var", base_var, Data::Reads},
    {"base_vat", base_vat, Data::Reads},
    {"base_version", base_version, Data::Reads},
    {"base_weekday", base_weekday, Data::Reads},
    {"base_year", base_year, Data::Reads},
    {"basket_lookup", basket_lookup, Data::Reads},
    {"catalog_lookup", catalog_lookup, Data::Reads},
    {"payment_lookup", payment_lookup, Data::Reads},
    {"product_lookup", product_lookup, Data::Reads},
    {"table_at", table_at, Data::Reads},
    {"table_bof", table_bof, Data::Reads},
    {"table_columnname", table_columnname, Data::Reads},
    {"table_columns", table_columns, Data::Reads},
    {"table_eof", table_eof, Data::Reads},
    {"table_fileclose", table_fileclose, Data::Reads},
    {"table_fileeof", table_fileeof, Data::Reads},
    {"table_fileopen", table_fileopen, Data::Reads},
    {"table_filereadline", table_filereadline, Data::Reads},
    {"table_filewrite", table_filewrite, Data::Reads},
    {"table_filewriteline", table_filewriteline, Data::Reads},
    {"table_first", table_first, Data::Reads},
    {"table_get", table_get, Data::Reads},
    {"table_inputfield", table_inputfield, Data::Reads},
    {"table_last", table_last, Data::Reads},
    {"table_lookup", table_lookup, Data::Reads},
    {"table_next", table_next, Data::Reads},
    {"table_prev", table_prev, Data::Reads},
    {"table_row", table_row, Data::Reads},
    {"table_rows", table_rows, Data::Reads},
    {"table_searchform", table_searchform, Data::Reads},
    {"table_seek", table_seek, Data::Reads},
    {"table_select", table_select, Data::Writes},
};

constexpr bool by_name(const Entry& a, const Entry& b) { return a.name < b.name; }
static_assert(std::is_sorted(std::begin(kBuiltins), std::end(kBuiltins), by_name),
              "keep kBuiltins sorted by name");

}  // namespace

namespace {

const Entry* find_entry(std::string_view name) {
  const auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  return (it != std::end(kBuiltins) && it->name == name) ? it : nullptr;
}

}  // namespace

Builtin find_builtin(std::string_view name) {
  const Entry* e = find_entry(name);
  return e ? e->fn : nullptr;
}

bool builtin_reads_only(std::string_view name) {
  const Entry* e = find_entry(name);
  return !e || e->data == Data::Reads; /* a name that is no builtin does nothing */
}
