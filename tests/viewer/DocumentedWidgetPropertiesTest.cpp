// The Qt table of the properties page (docs/properties.md) against the widget:
// one row for each property AniGifWidget declares, with its type and the value
// a new widget reports.

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaProperty>
#include <QSize>
#include <QUrl>
#include <set>
#include <string>

#include "qt/AniGifWidget.h"
#include "tests/support/MarkdownTable.h"

namespace {

// A value as the page writes it: an enum by its key, a size as "W x H", an
// empty URL as "empty".
std::string DefaultText(const QMetaProperty& p, const QVariant& v) {
    if (p.isFlagType()) {
        // Alignment flags: the one key that holds them all, as Qt names it.
        const QMetaEnum e = p.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            if (e.value(i) == v.toInt()) return e.key(i);
        return e.valueToKeys(v.toInt()).toStdString();
    }
    if (p.isEnumType()) return p.enumerator().valueToKey(v.toInt());
    if (v.typeId() == QMetaType::QSize) {
        const QSize s = v.toSize();
        return std::to_string(std::max(s.width(), 0)) + " x " + std::to_string(std::max(s.height(), 0));
    }
    if (v.typeId() == QMetaType::QUrl) return v.toUrl().isEmpty() ? "empty" : v.toUrl().toString().toStdString();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? "true" : "false";
    return v.toString().toStdString();
}

TEST(DocumentedWidgetProperties, EveryPropertyHasItsRowWithTypeAndDefault) {
    const auto rows = anigif::support::NamedTableRows(ANIGIF_PROPERTIES_DOC, "## The Qt widget");
    ASSERT_FALSE(rows.empty()) << "no Qt table in " << ANIGIF_PROPERTIES_DOC;

    anigif::AniGifWidget widget;
    const QMetaObject* meta = widget.metaObject();
    std::set<std::string> declared;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) declared.insert(meta->property(i).name());

    std::set<std::string> documented;
    for (const std::vector<std::string>& cells : rows) {
        const std::string& name = cells[0];
        SCOPED_TRACE(name);
        ASSERT_GE(cells.size(), 6u);
        EXPECT_TRUE(documented.insert(name).second) << "two rows";
        const int index = meta->indexOfProperty(name.c_str());
        ASSERT_GE(index, meta->propertyOffset()) << "the widget has no such property";
        const QMetaProperty p = meta->property(index);
        const std::string type = p.typeName();
        // Enums come qualified (anigif::AniGifWidget::Stretch), flags by their
        // template (QFlags<Qt::AlignmentFlag>); the page names them as code does.
        const bool sameType = type == cells[1] || type.ends_with("::" + cells[1]) ||
                              (cells[1] == "Qt::Alignment" && type == "QFlags<Qt::AlignmentFlag>");
        EXPECT_TRUE(sameType) << type;
        if (cells[5].rfind('(', 0) != 0) {
            EXPECT_EQ(DefaultText(p, p.read(&widget)), cells[5]);
        }
    }
    EXPECT_EQ(documented, declared);
}

}  // namespace
