/*
** The builtins templates can call, by the exact lower-case name the call
** instruction looks up.  Only what is listed here is reachable from a
** template; any other name gives NOTSET.
**
** Adding a builtin: declare it in builtins/builtins.h (general) or
** shop/shop.h (the shop) and add one line here, keeping
** the table in byte order of the names (checked when the program is built).
*/
#include <algorithm>
#include <iterator>
#include <string_view>

#include "builtins/builtins.h"
#include "shop/shop.h"
#include "vm/dispatch.h"

namespace {

struct Entry {
  std::string_view name;
  Builtin fn;
};

constexpr Entry kBuiltins[] = {
    {"base_baseref", base_baseref},
    {"base_basketdelete", base_basketdelete},
    {"base_basketinsert", base_basketinsert},
    {"base_basketnext", base_basketnext},
    {"base_basketorder", base_basketorder},
    {"base_basketprev", base_basketprev},
    {"base_basketrowsum", base_basketrowsum},
    {"base_basketrowvat", base_basketrowvat},
    {"base_basketsum", base_basketsum},
    {"base_basketupdate", base_basketupdate},
    {"base_basketvat", base_basketvat},
    {"base_cataloglink", base_cataloglink},
    {"base_catalognext", base_catalognext},
    {"base_catalogprev", base_catalogprev},
    {"base_cgibin", base_cgibin},
    {"base_crypt", base_crypt},
    {"base_currency", base_currency},
    {"base_date", base_date},
    {"base_day", base_day},
    {"base_dbcopytable", base_dbcopytable},
    {"base_dbdelete", base_dbdelete},
    {"base_dbdrop", base_dbdrop},
    {"base_dbinsert", base_dbinsert},
    {"base_dbsaveform", base_dbsaveform},
    {"base_dbsql", base_dbsql},
    {"base_dbupdate", base_dbupdate},
    {"base_dirchange", base_dirchange},
    {"base_dirgetdate", base_dirgetdate},
    {"base_dirgetname", base_dirgetname},
    {"base_dirgettime", base_dirgettime},
    {"base_dirgettimestamp", base_dirgettimestamp},
    {"base_dirreadfirst", base_dirreadfirst},
    {"base_dirreadnext", base_dirreadnext},
    {"base_discount", base_discount},
    {"base_env", base_env},
    {"base_evailable", base_evailable},
    {"base_eval", base_eval},
    {"base_exec", base_exec},
    {"base_filegetdate", base_filegetdate},
    {"base_filegetname", base_filegetname},
    {"base_filegetsize", base_filegetsize},
    {"base_filegettime", base_filegettime},
    {"base_filegettimestamp", base_filegettimestamp},
    {"base_filereadfirst", base_filereadfirst},
    {"base_filereadnext", base_filereadnext},
    {"base_filter", base_filter},
    {"base_getconfig", base_getconfig},
    {"base_in", base_in},
    {"base_include", base_include},
    {"base_language", base_language},
    {"base_lastref", base_lastref},
    {"base_left", base_left},
    {"base_length", base_length},
    {"base_login", base_login},
    {"base_lower", base_lower},
    {"base_maintenance", base_maintenance},
    {"base_merge", base_merge},
    {"base_mid", base_mid},
    {"base_month", base_month},
    {"base_monthname", base_monthname},
    {"base_orderrowsum", base_orderrowsum},
    {"base_orderrowvat", base_orderrowvat},
    {"base_ordersum", base_ordersum},
    {"base_ordervat", base_ordervat},
    {"base_paymentend", base_paymentend},
    {"base_paymentlist", base_paymentlist},
    {"base_payorder", base_payorder},
    {"base_pos", base_pos},
    {"base_price", base_price},
    {"base_productlink", base_productlink},
    {"base_productnext", base_productnext},
    {"base_productprev", base_productprev},
    {"base_random", base_random},
    {"base_right", base_right},
    {"base_round", base_round},
    {"base_securebaseref", base_securebaseref},
    {"base_securecgibin", base_securecgibin},
    {"base_setvar", base_setvar},
    {"base_showfloat", base_showfloat},
    {"base_strcmp", base_strcmp},
    {"base_templateroot", base_templateroot},
    {"base_time", base_time},
    {"base_timestamp", base_timestamp},
    {"base_tmpvar", base_tmpvar},
    {"base_tobasket", base_tobasket},
    {"base_tobasketwindow", base_tobasketwindow},
    {"base_todate", base_todate},
    {"base_tofloat", base_tofloat},
    {"base_tohref", base_tohref},
    {"base_tohtml", base_tohtml},
    {"base_toint", base_toint},
    {"base_toprice", base_toprice},
    {"base_totime", base_totime},
    {"base_totimestamp", base_totimestamp},
    {"base_upper", base_upper},
    {"base_username", base_username},
    {"base_var", base_var},
    {"base_vat", base_vat},
    {"base_version", base_version},
    {"base_weekday", base_weekday},
    {"base_year", base_year},
    {"basket_lookup", basket_lookup},
    {"catalog_lookup", catalog_lookup},
    {"payment_lookup", payment_lookup},
    {"product_lookup", product_lookup},
    {"table_at", table_at},
    {"table_bof", table_bof},
    {"table_columnname", table_columnname},
    {"table_columns", table_columns},
    {"table_eof", table_eof},
    {"table_fileclose", table_fileclose},
    {"table_fileeof", table_fileeof},
    {"table_fileopen", table_fileopen},
    {"table_filereadline", table_filereadline},
    {"table_filewrite", table_filewrite},
    {"table_filewriteline", table_filewriteline},
    {"table_first", table_first},
    {"table_get", table_get},
    {"table_inputfield", table_inputfield},
    {"table_last", table_last},
    {"table_lookup", table_lookup},
    {"table_next", table_next},
    {"table_prev", table_prev},
    {"table_row", table_row},
    {"table_rows", table_rows},
    {"table_searchform", table_searchform},
    {"table_seek", table_seek},
    {"table_select", table_select},
};

constexpr bool by_name(const Entry& a, const Entry& b) { return a.name < b.name; }
static_assert(std::is_sorted(std::begin(kBuiltins), std::end(kBuiltins), by_name),
              "keep kBuiltins sorted by name");

}  // namespace

Builtin find_builtin(std::string_view name) {
  const auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  return (it != std::end(kBuiltins) && it->name == name) ? it->fn : nullptr;
}
