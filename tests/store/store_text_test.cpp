// The texts the database layer reads: creation scripts, field formats and connection strings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/connection_string.h"
#include "store/field_format.h"
#include "store/sql_script.h"

namespace {

using Texts = std::vector<std::string>;

// Pins down how the database layer reads its texts: scripts are cut into statements, field formats
// into entries that move values between variables and variants, and connection strings into items.
// Tables of input and expected result carry most of the checks, and no database is opened. In the
// first table the blank that ends one separator also begins what follows: it stays in front of "
// select 2", and in "GO GO " it opens the second separator, which leaves an empty statement
// between them.
TEST(SplitScript, StatementsEndAtBlankGoBlank) {
    struct Case {
        const char* script;
        Texts statements;
    };
    const Case cases[] = {
        {"select 1 GO select 2 GO ", {"select 1", " select 2"}},
        {"select 1 GO select 2 GO", {"select 1"}},  // no closing blank: the last one is not run
        {"select 1 go select 2 gO ", {"select 1", " select 2"}},
        {"a GO b GO ", {"a GO b"}},  // an "O" among the first four characters never separates
        {"测 GO 测试 GO ", {"测 GO 测试"}},  // characters, not bytes
        {"select 1xGO select 2 GOx ", {}},
        {"select 1", {}},
        {"", {}},
        {"select 1 GO GO ", {"select 1", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitScript(c.script), c.statements) << c.script;
    }
}

TEST(FieldFormat, EntriesNameTypeAndDirection) {
    struct Case {
        const char* format;
        bool insert;
        Texts expected;  // name|direction|type per entry
    };
    // In "a=%d, b=%s" the name is what stands before "=%", the letter after "%" is the type, and
    // the comma is skipped as separator. The blank then starts the next name, " b". Insert formats
    // carry a direction letter, "o" or "i", before the type.
    const Case cases[] = {
        {"VersionNum=%d", false, {"VersionNum||d"}},
        {"a=%d,b=%s,c=%f,d=%l", false, {"a||d", "b||s", "c||f", "d||l"}},
        {"a=%d, b=%s", false, {"a||d", " b||s"}},  // names are not trimmed
        {"a=%d;b=%l", false, {"a||d", "b||l"}},    // any one character separates
        {"ab%d", false, {"a||d"}},                 // the character before "%" is dropped
        {"=%d", false, {"||d"}},
        {"a=%", false, {"a||"}},
        {"abc", false, {}},
        {"", false, {}},
        {"TaskName=%os,ID=%id", true, {"TaskName|o|s", "ID|i|d"}},
        {"a=%ox,b=%od", true, {"a|o|x", "b|o|d"}},
        {"a=%o", true, {"a|o|"}},
    };
    for (const Case& c : cases) {
        Texts got;
        for (const FieldEntry& e :
             c.insert ? ParseInsertFormat(c.format) : ParseReadFormat(c.format)) {
            // An absent letter is the character 0, which must be shown as nothing: as a
            // one-character string it would make the texts differ.
            got.push_back(e.name + "|" + (e.direction ? std::string(1, e.direction) : "") + "|" +
                          (e.type ? std::string(1, e.type) : ""));
        }
        EXPECT_EQ(got, c.expected) << c.format;
    }
}

TEST(FieldFormat, StoresOnlyMatchingNonNullValues) {
    // The starting values differ from the ones stored below, so a store that does nothing is
    // noticed.
    int i = 1;
    float f = 1;
    double d = 1;
    std::string s = "keep";
    StoreField(Variant::Int32(5), 'd', &i);
    StoreField(Variant::Float(2.5f), 'f', &f);
    StoreField(Variant::Date(3.25), 'l', &d);
    StoreField(Variant::Text("x"), 's', &s);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(s, "x");
    // Null, empty, a value of another type, a letter of another kind or another pointer: nothing.
    StoreField(Variant::Null(), 'd', &i);
    StoreField(Variant(), 's', &s);
    StoreField(Variant::Text("7"), 'd', &i);
    StoreField(Variant::Int32(7), 'x', &i);
    // The letter fits the value but the target is a double, so nothing may be written; d is
    // checked to be 3.25 still.
    StoreField(Variant::Int32(7), 'd', &d);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(s, "x");
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(FieldValue('d', &i), Variant::Int32(5));
    EXPECT_EQ(FieldValue('s', &s), Variant::Text("x"));
    // In the other direction an unknown letter or a pointer of the wrong type reads as null.
    EXPECT_EQ(FieldValue('x', &i), Variant::Null());
    EXPECT_EQ(FieldValue('s', &i), Variant::Null());
}

TEST(ConnectionString, ItemsAndQuotedValues) {
    const std::string plain = "Provider=SQLite;Data Source=/a/b.mdb;";
    EXPECT_EQ(ConnectionStringItem(plain, "Data Source"), "/a/b.mdb");
    EXPECT_EQ(ConnectionStringItem(plain, "data source"), "/a/b.mdb");
    EXPECT_EQ(ConnectionStringItem(plain, "User"), std::nullopt);
    // Inside quotes a semicolon does not end the item and a doubled quote stands for one.
    EXPECT_EQ(ConnectionStringItem("Data Source=\"/a;b/\"\"c\"\".mdb\";x=1", "Data Source"),
              "/a;b/\"c\".mdb");
    // Quoting and reading must undo each other, also for blanks at either end. The empty value
    // comes back as an empty text, unlike an absent item, which gives nullopt.
    for (const char* value :
         {"/plain/path.mdb", "/a;b.mdb", "/q\"x\".mdb", " lead", "trail ", ""}) {
        std::string connection = "Provider=SQLite;Data Source=" + QuoteConnectionValue(value) + ";";
        EXPECT_EQ(ConnectionStringItem(connection, "Data Source"), value) << connection;
    }
}

TEST(ConnectionString, PasswordItemIsLeftOut) {
    struct Case {
        const char* connection;
        const char* shown;
    };
    // The item goes wherever it stands, first, in the middle or last without a semicolon, and the
    // rest keeps its spelling. In the quoted case, cutting at the first semicolon would leave part
    // of the password in the shown text.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;Jet OLEDB:Database Password=qelmir;",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;"},
        {"Jet OLEDB:Database Password=a'b;Data Source=/x.mdb;", "Data Source=/x.mdb;"},
        {"Data Source=/x.mdb;jet oledb:database password=\"p;w\";Mode=1",
         "Data Source=/x.mdb;Mode=1"},
        {"Data Source=/x.mdb;Jet OLEDB:Database Password=secret", "Data Source=/x.mdb;"},
        {"Provider=SQLite;Data Source=/x.mdb;", "Provider=SQLite;Data Source=/x.mdb;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HideConnectionPassword(c.connection), c.shown) << c.connection;
    }
}

}  // namespace
