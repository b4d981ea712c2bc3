// The property bag: the container's default rule, names without regard to
// case, and the serialised form, which must round-trip exactly and refuse
// damaged input with the bad-format error.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TinyGif.h"
#include "base/AniError.h"
#include "platform/PropertyBag.h"

namespace {

using namespace anigif::platform;
using anigif::AniError;
using Bytes = std::vector<uint8_t>;

// Runs f and returns the number of the AniError it throws, or 0 if it returns normally. Other
// exceptions pass through and fail the test, so a wrong exception type is not mistaken for a
// refusal.
int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AniError& e) {
        return e.number();
    }
    return 0;
}

// Throws instead of returning null, because a null picture is itself a valid property value and
// would let the picture tests go on without a picture.
PicturePtr TinyPicture() {
    const Bytes gif = anigif::hosttest::TinyGif();
    PicturePtr p = LoadPictureFromBytes(gif.data(), gif.size());
    if (!p) throw std::runtime_error("the picture loader refused the tiny GIF");
    return p;
}

// ---- The default rule and names ----

TEST(PropertyBagRules, MissingNameReadsAsTheCallersDefault) {
    PropertyBag bag;
    bag.WriteProperty("Stretch", int32_t{3}, int32_t{1});
    // Read with a default of 1, so the 3 can only come from the bag.
    EXPECT_EQ(std::get<int32_t>(bag.ReadProperty("Stretch", int32_t{1})), 3);
    // The default comes back in its own type. std::get would throw if the bag turned this Integer
    // into another kind.
    EXPECT_EQ(std::get<int16_t>(bag.ReadProperty("Delay", int16_t{50})), 50);
    EXPECT_EQ(std::get<bool>(bag.ReadProperty("Enabled", true)), true);
    EXPECT_EQ(std::get<PicturePtr>(bag.ReadProperty("MouseIcon", PicturePtr{})), nullptr);
}

TEST(PropertyBagRules, NamesMatchWithoutRegardToCase) {
    PropertyBag bag;
    bag.WriteProperty("Delay", int16_t{5}, int16_t{50});
    EXPECT_EQ(std::get<int16_t>(bag.ReadProperty("DELAY", int16_t{50})), 5);
    EXPECT_TRUE(bag.Has("delay"));
    bag.WriteProperty("dElAy", int16_t{7}, int16_t{50});
    ASSERT_EQ(bag.Items().size(), 1u) << "a second spelling must replace, not add";
    EXPECT_EQ(std::get<int16_t>(bag.ReadProperty("Delay", int16_t{50})), 7);
    // A prefix and a longer name must both miss: the comparison covers the whole name.
    EXPECT_FALSE(bag.Has("Dela"));
    EXPECT_FALSE(bag.Has("Delays"));
}

TEST(PropertyBagRules, ValueEqualToItsDefaultIsNotStored) {
    PropertyBag bag;
    bag.WriteProperty("Stretch", int32_t{1}, int32_t{1});
    // Equality with the default goes by value across the number kinds, here and with the kinds
    // swapped on the next line.
    bag.WriteProperty("Loops", int32_t{0}, int16_t{0});      // Long value, Integer default
    bag.WriteProperty("MousePointer", int16_t{0}, int32_t{0});
    bag.WriteProperty("Enabled", true, true);
    bag.WriteProperty("MouseIcon", PicturePtr{}, PicturePtr{});
    EXPECT_TRUE(bag.Items().empty());
    // Four fields of 4 bytes: magic, version, item count and body length.
    EXPECT_EQ(bag.Contents().size(), 16u) << "an empty bag is its header alone";
}

TEST(PropertyBagRules, WritingTheDefaultRemovesAnEarlierValue) {
    PropertyBag bag;
    bag.WriteProperty("Mirror", int32_t{2}, int32_t{0});
    bag.WriteProperty("Stretch", int32_t{3}, int32_t{1});
    // Writing the default must erase the stored 2, even under another spelling. If it were merely
    // skipped, the old value would come back on the next read.
    bag.WriteProperty("MIRROR", int32_t{0}, int32_t{0});
    EXPECT_FALSE(bag.Has("Mirror"));
    EXPECT_EQ(std::get<int32_t>(bag.ReadProperty("Mirror", int32_t{0})), 0);
    EXPECT_TRUE(bag.Has("Stretch"));
}

TEST(PropertyBagRules, AnArrayIsStoredAgainstAnEmptyDefault) {
    PropertyBag bag;
    // An array without dimensions or bytes is still an array, so it does not equal Empty and is
    // stored.
    bag.WriteProperty("GIF", ByteArray{}, Empty{});
    bag.WriteProperty("Other", ByteArray{1, {2}, {1, 2}}, Empty{});
    EXPECT_TRUE(bag.Has("GIF"));
    EXPECT_TRUE(bag.Has("Other"));
}

TEST(PropertyBagRules, RefusesArraysItCannotRepresent) {
    PropertyBag bag;
    // The product of the dimension counts must equal the number of bytes. Refused in turn are 3
    // declared with 2 present, a byte without any dimension, and a negative count.
    EXPECT_EQ(ErrorOf([&] { bag.WriteProperty("A", ByteArray{0, {3}, {1, 2}}, Empty{}); }), anigif::kErrInvalidPropertyValue);
    EXPECT_EQ(ErrorOf([&] { bag.WriteProperty("A", ByteArray{0, {}, {1}}, Empty{}); }), anigif::kErrInvalidPropertyValue);
    EXPECT_EQ(ErrorOf([&] { bag.WriteProperty("A", ByteArray{0, {-1}, {}}, Empty{}); }), anigif::kErrInvalidPropertyValue);
    // The shape and the data agree here, but 2 to the 40th does not fit the 32-bit field of the
    // serialised form, so the error is overflow and not an invalid value.
    EXPECT_EQ(ErrorOf([&] { bag.WriteProperty("A", ByteArray{1L << 40, {1}, {1}}, Empty{}); }), anigif::kErrOverflow);
    EXPECT_TRUE(bag.Items().empty()) << "a refused value leaves nothing behind";
}

// ---- The serialised form ----

// A bag with every kind, including edge values of each.
PropertyBag EveryKind() {
    PropertyBag bag;
    float negativeZero = -0.0f;
    float nanWithPayload;
    const uint32_t nanBits = 0x7FC01234u;
    // Copying the bits sets an exact NaN pattern, whose payload the round trip has to keep.
    std::memcpy(&nanWithPayload, &nanBits, 4);
    // A value equal to its default would not be stored. Empty is therefore written against 1, and
    // false below against true.
    bag.WriteProperty("empty", Empty{}, int32_t{1});
    bag.WriteProperty("intMin", int16_t{-32768}, Empty{});
    bag.WriteProperty("intMax", int16_t{32767}, Empty{});
    bag.WriteProperty("long", int32_t{-2147483647 - 1}, Empty{});
    bag.WriteProperty("single", 0.1f, Empty{});
    bag.WriteProperty("negZero", negativeZero, int32_t{1});
    bag.WriteProperty("nan", nanWithPayload, Empty{});
    bag.WriteProperty("yes", true, Empty{});
    bag.WriteProperty("no", false, true);
    // The explicit length of 6 keeps the zero byte inside the text; without it the string would
    // end after the first letter.
    bag.WriteProperty("text", std::string("a\0b \xC3\xA9", 6), Empty{});
    bag.WriteProperty("emptyText", std::string(), int32_t{1});
    bag.WriteProperty("GIF", ByteArray{1, {4}, {'G', 'I', 'F', 0}}, Empty{});
    // Two dimensions of 2 and 3 hold 6 bytes, with a negative number in front to check that its
    // sign survives.
    bag.WriteProperty("grid", ByteArray{-3, {2, 3}, {1, 2, 3, 4, 5, 6}}, Empty{});
    bag.WriteProperty("noArray", ByteArray{}, Empty{});
    // One dimension of length zero, which must stay distinct from the array above that has no
    // dimension at all.
    bag.WriteProperty("zeroLength", ByteArray{0, {0}, {}}, Empty{});
    bag.WriteProperty("MouseIcon", TinyPicture(), Empty{});
    bag.WriteProperty("nothing", PicturePtr{}, Empty{});
    return bag;
}

void ExpectSameValue(const Variant& a, const Variant& b, const std::string& name) {
    // The kinds must match before the values are taken out, since std::get on the other kind would
    // throw.
    ASSERT_EQ(a.index(), b.index()) << name;
    // Reading a bag builds new picture objects, so the pointers differ and the contents are
    // compared instead.
    if (KindOf(a) == VarKind::Picture) {
        const PicturePtr& pa = std::get<PicturePtr>(a);
        const PicturePtr& pb = std::get<PicturePtr>(b);
        ASSERT_EQ(pa == nullptr, pb == nullptr) << name;
        if (!pa) return;
        EXPECT_EQ(pa->GifData(), pb->GifData()) << name;
        EXPECT_EQ(pa->PixelWidth(), pb->PixelWidth()) << name;
        EXPECT_EQ(pa->Indices(), pb->Indices()) << name;
    } else if (KindOf(a) == VarKind::Single) {
        // Ordinary comparison would not do: a NaN is unequal to itself, and -0 equals 0 although
        // the bits differ.
        uint32_t ba, bb;
        std::memcpy(&ba, &std::get<float>(a), 4);
        std::memcpy(&bb, &std::get<float>(b), 4);
        EXPECT_EQ(ba, bb) << name << ": bit for bit";
    } else {
        EXPECT_TRUE(a == b) << name;
    }
}

TEST(PropertyBagContents, EveryKindRoundTripsExactly) {
    const PropertyBag bag = EveryKind();
    // Guards the test itself: a value dropped by the default rule would otherwise go unnoticed in
    // the comparison.
    ASSERT_EQ(bag.Items().size(), 17u);
    const Bytes contents = bag.Contents();
    const PropertyBag back = PropertyBag::FromContents(contents);
    ASSERT_EQ(back.Items().size(), bag.Items().size());
    for (std::size_t i = 0; i < bag.Items().size(); ++i) {
        EXPECT_EQ(back.Items()[i].first, bag.Items()[i].first) << "names and order kept as written";
        ExpectSameValue(back.Items()[i].second, bag.Items()[i].second, bag.Items()[i].first);
    }
    // Writing the bag that was read must give the same bytes, so saving again changes nothing.
    EXPECT_EQ(back.Contents(), contents);
    EXPECT_EQ(std::get<std::string>(back.ReadProperty("TEXT", Empty{})), std::string("a\0b \xC3\xA9", 6));
}

TEST(PropertyBagContents, LayoutOfASmallBag) {
    PropertyBag bag;
    bag.WriteProperty("Delay", int16_t{5}, int16_t{50});
    bag.WriteProperty("Mirror", int32_t{1}, int32_t{0});
    // An item takes 4 + name + 1 + 4 + value bytes. Delay makes 4 + 5 + 1 + 4 + 2 = 16 and Mirror
    // 4 + 6 + 1 + 4 + 4 = 19, together the 35 in the header.
    const Bytes expected = {
        'A', 'G', 'P', 'B',                       // magic
        0x01, 0x00, 0x00, 0x00,                   // version 1
        0x02, 0x00, 0x00, 0x00,                   // 2 items
        0x23, 0x00, 0x00, 0x00,                   // 35 body bytes follow
        0x05, 0x00, 0x00, 0x00, 'D', 'e', 'l', 'a', 'y',  // name
        0x01,                                     // kind Integer
        0x02, 0x00, 0x00, 0x00, 0x05, 0x00,       // 2 bytes: 5
        0x06, 0x00, 0x00, 0x00, 'M', 'i', 'r', 'r', 'o', 'r',
        0x02,                                     // kind Long
        0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 4 bytes: 1
    };
    EXPECT_EQ(bag.Contents(), expected);
}

TEST(PropertyBagContents, APictureAloneHasItsGifFromOffset54ToTheEnd) {
    const PicturePtr picture = TinyPicture();
    PropertyBag bag;
    bag.WriteProperty("myGIF", picture, Empty{});
    const Bytes contents = bag.Contents();
    const Bytes& gif = picture->GifData();
    // 16 header bytes, 4 + 5 for the name, 1 for the kind and 4 for the value length make 30. The
    // picture record adds 24 before its data: tag 4, four sizes 16, length 4. The offset thus
    // holds only for a five-letter name.
    ASSERT_EQ(contents.size(), 54 + gif.size());
    EXPECT_TRUE(std::equal(gif.begin(), gif.end(), contents.begin() + 54));
}

// ---- Damaged input ----

void ExpectBadFormat(const Bytes& damaged, const std::string& what) {
    // If the input is accepted, ErrorOf returns 0 and the comparison fails.
    EXPECT_EQ(ErrorOf([&] { PropertyBag::FromContents(damaged); }), anigif::kErrInvalidPropertyValue) << what;
}

TEST(PropertyBagDamage, EveryTruncationIsRefused) {
    const Bytes contents = EveryKind().Contents();
    // Starts with no bytes at all and stops one short of the full length, which is the valid bag.
    for (std::size_t n = 0; n < contents.size(); ++n)
        ExpectBadFormat(Bytes(contents.begin(), contents.begin() + n), "first " + std::to_string(n) + " bytes");
}

// A changed byte is either refused, or it reads as a bag that writes back as
// exactly those bytes: nothing is silently repaired or misread.
TEST(PropertyBagDamage, ChangedBytesAreRefusedOrReadBackExactly) {
    const Bytes contents = EveryKind().Contents();
    // Flips the lowest bit, the highest bit and then all eight, giving small changes as well as
    // very large lengths and counts.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            Bytes damaged = contents;
            damaged[i] ^= flip;
            try {
                // Many changes still make a valid bag. In a name, for instance, flipping the
                // lowest bit turns 'e' into 'd', and the bag must then write back that new name.
                EXPECT_EQ(PropertyBag::FromContents(damaged).Contents(), damaged) << "byte " << i;
            } catch (const AniError& e) {
                EXPECT_EQ(e.number(), anigif::kErrInvalidPropertyValue) << "byte " << i;
            }
        }
    }
}

// Builds serialised bags from raw parts, following the documented layout, so
// that the damage table can say precisely what is wrong.
struct RawItem {
    std::string name;
    uint8_t kind;
    Bytes value;
};

// Appends the lowest byte first whatever the machine's own byte order: 0x1234 becomes 34 12 00 00.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes U32(uint32_t v) {
    Bytes b;
    PutU32(b, v);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Checks nothing about names, kinds or values, so a case can put damage into them while the counts
// and lengths around them stay correct. The body is built first because its length stands in the
// header.
Bytes RawBag(const std::vector<RawItem>& items) {
    Bytes body;
    for (const RawItem& it : items) {
        PutU32(body, static_cast<uint32_t>(it.name.size()));
        body.insert(body.end(), it.name.begin(), it.name.end());
        body.push_back(it.kind);
        PutU32(body, static_cast<uint32_t>(it.value.size()));
        body.insert(body.end(), it.value.begin(), it.value.end());
    }
    Bytes out = {'A', 'G', 'P', 'B'};
    PutU32(out, 1);
    PutU32(out, static_cast<uint32_t>(items.size()));
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Picture record for the tiny GIF: tag, HIMETRIC 53 x 26, pixels 2 x 1, length, data.
Bytes PictureValue(const Bytes& gif, uint32_t declaredLength, int32_t pixelWidth = 2) {
    // The HIMETRIC size stays that of 2 x 1 pixels whatever pixelWidth is passed, so a case that
    // changes the width or the declared length is wrong in that one field alone.
    return Cat({{'G', 'I', 'F', ' '}, U32(PixelsToHimetric(2)), U32(PixelsToHimetric(1)),
                U32(static_cast<uint32_t>(pixelWidth)), U32(1), U32(declaredLength), gif});
}

// Checks the builder against the reader. If the raw layout were off, the damage cases below would
// be refused for the wrong reason and prove nothing.
TEST(PropertyBagDamage, RawPartsThatFollowTheLayoutRead) {
    const Bytes gif = anigif::hosttest::TinyGif();
    const Bytes raw = RawBag({{"Delay", 1, {0x05, 0x00}},
                              {"Grid", 6, Cat({U32(1), U32(2), U32(2), U32(1), {9, 8}})},
                              {"Pic", 7, PictureValue(gif, static_cast<uint32_t>(gif.size()))}});
    const PropertyBag bag = PropertyBag::FromContents(raw);
    EXPECT_EQ(std::get<int16_t>(bag.ReadProperty("delay", Empty{})), 5);
    EXPECT_EQ(std::get<ByteArray>(bag.ReadProperty("grid", Empty{})), (ByteArray{1, {2, 1}, {9, 8}}));
    EXPECT_EQ(std::get<PicturePtr>(bag.ReadProperty("pic", Empty{}))->GifData(), gif);
    // Byte equality also shows that the bag writes the layout the builder spells out by hand.
    EXPECT_EQ(bag.Contents(), raw);
}

// Holds a function and not the bytes, so the input is built when its test runs.
struct DamageCase {
    const char* label;
    std::function<Bytes()> make;
};

// Cases print by their name.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedBags : public ::testing::TestWithParam<DamageCase> {};

// The label is passed on as the failure message, naming the damage that was let through.
TEST_P(DamagedBags, AreRefused) { ExpectBadFormat(GetParam().make(), GetParam().label); }

uint32_t TinyLength() { return static_cast<uint32_t>(anigif::hosttest::TinyGif().size()); }

// Offsets used by the table: the first name length is at 16, the name at 20, its kind at 25, its
// value length at 26 and its value at 30. The second item starts at 32, and the whole is 51 bytes.
Bytes ValidTwoItems() { return RawBag({{"Delay", 1, {5, 0}}, {"Mirror", 2, {1, 0, 0, 0}}}); }

// Takes the bytes by value, so the caller's copy stays whole. The four bytes from at must already
// exist, as nothing is appended.
Bytes WithU32At(Bytes b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Where a check could hide another, the case keeps the rest consistent. body_length_too_long
// declares 51 - 15 = 36 for a body of 35. bytes_after_last_item really has 36 and declares 36, so
// only the item count reveals the extra byte. array_too_many_dimensions supplies all 61 counts,
// leaving their number as the fault. In array_shape_product_overflows the product of the three
// counts is near 2 to the 93rd, beyond 64 bits, so a wrapped product must not pass. Labels become
// test names and so use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PropertyBag, DamagedBags,
    ::testing::Values(
        DamageCase{"empty_input", [] { return Bytes{}; }},
        DamageCase{"bad_magic", [] { Bytes b = ValidTwoItems(); b[0] = 'X'; return b; }},
        DamageCase{"other_version", [] { return WithU32At(ValidTwoItems(), 4, 2); }},
        DamageCase{"more_items_than_present", [] { return WithU32At(ValidTwoItems(), 8, 3); }},
        DamageCase{"absurd_item_count", [] { return WithU32At(ValidTwoItems(), 8, 0xFFFFFFFFu); }},
        DamageCase{"fewer_items_than_present", [] { return WithU32At(ValidTwoItems(), 8, 1); }},
        DamageCase{"body_length_too_long", [] { Bytes b = ValidTwoItems(); return WithU32At(b, 12, static_cast<uint32_t>(b.size() - 15)); }},
        DamageCase{"body_length_absurd", [] { return WithU32At(ValidTwoItems(), 12, 0xFFFFFFFFu); }},
        DamageCase{"bytes_after_last_item",
                   [] { Bytes b = ValidTwoItems(); b.push_back(0); return WithU32At(b, 12, static_cast<uint32_t>(b.size() - 16)); }},
        DamageCase{"name_length_past_end", [] { return WithU32At(ValidTwoItems(), 16, 0xFFFFFFF0u); }},
        DamageCase{"value_length_past_end", [] { return WithU32At(ValidTwoItems(), 26, 0x7FFFFFFFu); }},
        DamageCase{"duplicate_name_other_case", [] { return RawBag({{"Delay", 1, {5, 0}}, {"DELAY", 1, {6, 0}}}); }},
        DamageCase{"unknown_kind", [] { return RawBag({{"X", 9, {}}}); }},
        DamageCase{"empty_with_payload", [] { return RawBag({{"X", 0, {0}}}); }},
        DamageCase{"integer_of_three_bytes", [] { return RawBag({{"X", 1, {1, 2, 3}}}); }},
        DamageCase{"long_of_two_bytes", [] { return RawBag({{"X", 2, {1, 2}}}); }},
        DamageCase{"single_of_eight_bytes", [] { return RawBag({{"X", 3, Bytes(8, 0)}}); }},
        DamageCase{"boolean_two", [] { return RawBag({{"X", 4, {2}}}); }},
        DamageCase{"array_without_shape", [] { return RawBag({{"X", 6, {0, 0}}}); }},
        DamageCase{"array_too_many_dimensions", [] { return RawBag({{"X", 6, Cat({U32(0), U32(61), Bytes(61 * 4, 0)})}}); }},
        DamageCase{"array_dimensions_past_value", [] { return RawBag({{"X", 6, Cat({U32(0), U32(2), U32(1)})}}); }},
        DamageCase{"array_negative_count", [] { return RawBag({{"X", 6, Cat({U32(0), U32(1), U32(0xFFFFFFFFu)})}}); }},
        DamageCase{"array_fewer_bytes_than_shape", [] { return RawBag({{"X", 6, Cat({U32(0), U32(1), U32(3), {1, 2}})}}); }},
        DamageCase{"array_more_bytes_than_shape", [] { return RawBag({{"X", 6, Cat({U32(0), U32(1), U32(1), {1, 2}})}}); }},
        DamageCase{"array_shape_product_overflows",
                   [] { return RawBag({{"X", 6, Cat({U32(0), U32(3), U32(0x7FFFFFFF), U32(0x7FFFFFFF), U32(0x7FFFFFFF), {1}})}}); }},
        DamageCase{"array_bytes_without_dimensions", [] { return RawBag({{"X", 6, Cat({U32(0), U32(0), {1}})}}); }},
        DamageCase{"picture_other_tag",
                   [] { Bytes v = PictureValue(anigif::hosttest::TinyGif(), TinyLength()); v[3] = 'X'; return RawBag({{"P", 7, v}}); }},
        DamageCase{"picture_length_disagrees", [] { return RawBag({{"P", 7, PictureValue(anigif::hosttest::TinyGif(), TinyLength() - 1)}}); }},
        DamageCase{"picture_not_gif_data", [] { return RawBag({{"P", 7, PictureValue(Bytes{'h', 'e', 'l', 'l', 'o'}, 5)}}); }},
        DamageCase{"picture_size_disagrees", [] { return RawBag({{"P", 7, PictureValue(anigif::hosttest::TinyGif(), TinyLength(), 3)}}); }},
        DamageCase{"picture_framing_cut", [] { return RawBag({{"P", 7, {'G', 'I', 'F', ' ', 0, 0}}}); }},
        DamageCase{"nothing_with_payload", [] { return RawBag({{"P", 8, {0}}}); }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
