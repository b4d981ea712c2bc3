// The properties page kept beside the headers (docs/properties.md) against the
// control: one row per property of the dispatch table, with its id, type and
// accessors, and the default a newly created player really reports.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "control/Dispatch.h"
#include "tests/control_face/FacePlayer.h"
#include "tests/support/MarkdownTable.h"

namespace anigif::facetest {
namespace {

struct DocumentedProperty {
    std::string id, type, access, defaultValue;
};

// | `Name` | id | type | access | unit | valid values | default | saved as |
std::map<std::string, DocumentedProperty> ReadPropertiesTable() {
    std::map<std::string, DocumentedProperty> rows;
    for (const std::vector<std::string>& cells : support::NamedTableRows(ANIGIF_PROPERTIES_DOC, "## Properties")) {
        if (cells.size() < 8) {
            ADD_FAILURE() << "a row with too few cells: " << cells[0];
            continue;
        }
        EXPECT_EQ(rows.count(cells[0]), 0u) << cells[0] << " has two rows";
        rows[cells[0]] = {cells[1], cells[2], cells[3], cells[6]};
    }
    return rows;
}

std::string TypeName(ValueType t) {
    switch (t) {
        case ValueType::Boolean: return "Boolean";
        case ValueType::Long: return "Long";
        case ValueType::Picture: return "Picture";
        default: return "?";
    }
}

std::string AccessText(uint8_t accessors) {
    std::string text;
    for (const auto& [bit, word] : {std::pair{kGet, "get"}, std::pair{kLet, "let"}, std::pair{kSet, "set"}})
        if (accessors & bit) text += (text.empty() ? "" : ", ") + std::string(word);
    return text;
}

// What a freshly made player reports, in the page's words.
std::string DefaultText(const platform::Variant& v) {
    switch (platform::KindOf(v)) {
        case platform::VarKind::Boolean: return std::get<bool>(v) ? "true" : "false";
        case platform::VarKind::Picture: return std::get<platform::PicturePtr>(v) ? "a picture" : "nothing";
        default: return std::to_string(platform::ToLong(v));
    }
}

TEST(DocumentedProperties, EveryPropertyHasItsRowWithIdTypeAccessAndDefault) {
    const std::map<std::string, DocumentedProperty> rows = ReadPropertiesTable();
    ASSERT_FALSE(rows.empty()) << "no properties table in " << ANIGIF_PROPERTIES_DOC;

    Player fresh;
    fresh->Initialize();
    std::size_t properties = 0;
    for (const MemberInfo& m : DispatchTable()) {
        if (m.kind != MemberKind::Property) continue;
        ++properties;
        const std::string name(m.name);
        SCOPED_TRACE(name);
        const auto row = rows.find(name);
        ASSERT_NE(row, rows.end()) << "no row for the property";
        EXPECT_EQ(std::strtoll(row->second.id.c_str(), nullptr, 0), m.dispid) << row->second.id;
        EXPECT_EQ(row->second.type, TypeName(m.type));
        EXPECT_EQ(row->second.access, AccessText(m.accessors));
        std::vector<platform::Variant> none;
        EXPECT_EQ(row->second.defaultValue, DefaultText(fresh->Invoke(m.dispid, ucAniGIF::InvokeKind::PropertyGet, none)));
    }
    EXPECT_EQ(rows.size(), properties) << "a row names no property";
}

}  // namespace
}  // namespace anigif::facetest
