// Column objects and the list of a slot's columns.
#include <gtest/gtest.h>

#include "db/field.h"

namespace {

std::unique_ptr<CDBField> field(const char* name, int32_t type) {
  auto f = std::make_unique<CDBField>(name);
  f->Type = type;
  return f;
}

TEST(FieldList, SeekByNameAndPosition) {
  CDBFieldList list;
  EXPECT_EQ(list.Seek("INDEX"), nullptr);  // empty list
  EXPECT_EQ(list.Seek(1), nullptr);
  list.Add(field("INDEX", FIELD_STRING));
  list.Add(field("NAME   ", FIELD_STRING));  // blank-padded, as some databases describe names
  list.Add(field("INDEX", FIELD_INTEGER));   // a second column of the same name (a join)
  EXPECT_EQ(list.Seek("index"), list.Seek(1));  // case is ignored; the first of two wins
  EXPECT_EQ(list.Seek("NAME"), list.Seek(2));
  EXPECT_EQ(list.Seek("NAME "), nullptr);       // the searched name is not trimmed
  EXPECT_EQ(list.Seek(3)->Type, FIELD_INTEGER); // the second INDEX only by position
  EXPECT_EQ(list.Seek("PRICE"), nullptr);
  EXPECT_EQ(list.Seek(0), nullptr);
  EXPECT_EQ(list.Seek(-1), nullptr);
  EXPECT_EQ(list.Seek(4), nullptr);
  EXPECT_EQ(list.size(), 3);

  list.Clear();
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.Seek("INDEX"), nullptr);
  list.Add(field("PRICE", FIELD_FLOAT));
  EXPECT_EQ(list.Seek(1), list.Seek("price"));
}

TEST(Field, NamesAndValues) {
  EXPECT_EQ(CDBField("A B").Name, "A");
  EXPECT_EQ(CDBField(std::string(40, 'N')).Name, std::string(31, 'N'));

  CDBField text("T", 10);
  text.Type = FIELD_STRING;
  EXPECT_EQ(text.Length, 10);
  EXPECT_EQ(text.StrValue, "");
  text.set("abc");
  EXPECT_EQ(text.StrValue, "abc");

  CDBField number("N");
  number.Type = FIELD_INTEGER;
  number.set("-42");
  EXPECT_EQ(number.IntValue, -42);
  number.set("");  // NULL
  EXPECT_EQ(number.IntValue, 0);

  CDBField real("F");
  real.Type = FIELD_FLOAT;
  real.set("2.5");
  EXPECT_EQ(real.FloatValue, 2.5);

  CDBField date("D");
  date.Type = FIELD_DATE;
  date.set("19991231");
  EXPECT_EQ(date.DateText, "19991231");
  EXPECT_EQ(date.StrValue, "");  // only the kind's own storage is written
}

}  // namespace
