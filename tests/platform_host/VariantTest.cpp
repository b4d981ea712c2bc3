// Conversions between value kinds as the container performs them, and the
// loose equality behind the property bag's default rule.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/AniError.h"
#include "platform/Variant.h"

namespace {

using namespace anigif::platform;
using anigif::AniError;

// Stands for "nothing raised". ErrorOf returns it when the call completes, so a raised error must
// carry a non-zero number to be told from success.
constexpr int kOk = 0;
constexpr int kOverflow = anigif::kErrOverflow;
constexpr int kMismatch = anigif::kErrTypeMismatch;

// Runs a conversion; returns the error number it raised, or kOk.
int ErrorOf(const std::function<void()>& f) {
    // Only AniError is turned into a number. An exception of another type passes through and fails
    // the test instead of being taken for a conversion result.
    try {
        f();
    } catch (const AniError& e) {
        return e.number();
    }
    return kOk;
}

// One dimension of three elements with bound 1. The comparison rows below rely on that 1 differing
// from the 0 of an otherwise equal array.
const ByteArray kSomeBytes{1, {3}, {7, 8, 9}};
// A variant that holds a picture pointer which is null. This is a kind of its own and not Empty:
// ToPicture accepts it, the other conversions refuse it, and SameValue keeps it apart from Empty
// and from 0.
const Variant kNullPicture = PicturePtr{};

// One row for both integer suites. The input's C++ type selects the kind under test, so rows spell
// it out, as in int32_t{5} or 5.0f.
struct IntCase {
    const char* label;
    Variant in;
    int error;
    // Wide enough for the 16-bit and the 32-bit results. Read only when error is kOk; rows that
    // expect an error put 0 here as filler.
    long expected;
};

// Cases print by their name.
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.label; }

class ToIntegerCases : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToIntegerCases, ConvertsOrRaises) {
    const IntCase& c = GetParam();
    int16_t got = 0;
    // When the conversion raises, the assignment never happens and got keeps its 0, so the value
    // is compared only for rows that expect success.
    EXPECT_EQ(ErrorOf([&] { got = ToInteger(c.in); }), c.error);
    if (c.error == kOk) {
        EXPECT_EQ(got, c.expected);
    }
}

// Halves go to the even neighbour, and the range is checked on the rounded value: 32766.5 becomes
// 32766 and fits, 32767.5 becomes 32768 and overflows, while -32768.5 becomes -32768 and still
// fits. Text that is a number but too large overflows; text that is not wholly a number is a
// mismatch. Labels become test names, so they must be unique within the suite and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variant, ToIntegerCases,
    ::testing::Values(
        IntCase{"empty_is_zero", Empty{}, kOk, 0},
        IntCase{"long_in_range", int32_t{-32768}, kOk, -32768},
        IntCase{"long_too_big", int32_t{32768}, kOverflow, 0},
        IntCase{"long_too_small", int32_t{-32769}, kOverflow, 0},
        IntCase{"single_half_down_to_even", 2.5f, kOk, 2},
        IntCase{"single_half_up_to_even", 3.5f, kOk, 4},
        IntCase{"single_negative_half_to_even", -2.5f, kOk, -2},
        IntCase{"single_above_half", 2.500001f, kOk, 3},
        IntCase{"single_top_half_rounds_in", 32766.5f, kOk, 32766},
        IntCase{"single_top_half_rounds_out", 32767.5f, kOverflow, 0},
        IntCase{"single_bottom_half_even", -32768.5f, kOk, -32768},
        IntCase{"single_nan", std::numeric_limits<float>::quiet_NaN(), kOverflow, 0},
        IntCase{"single_infinity", std::numeric_limits<float>::infinity(), kOverflow, 0},
        IntCase{"true_is_minus_one", true, kOk, -1},
        IntCase{"false_is_zero", false, kOk, 0},
        IntCase{"numeric_text", std::string("12"), kOk, 12},
        IntCase{"text_with_spaces_and_sign", std::string("  -12 "), kOk, -12},
        IntCase{"text_fraction_to_even", std::string("12.5"), kOk, 12},
        IntCase{"text_exponent", std::string("1e3"), kOk, 1000},
        IntCase{"text_too_big", std::string("40000"), kOverflow, 0},
        IntCase{"text_word", std::string("abc"), kMismatch, 0},
        IntCase{"text_empty", std::string(""), kMismatch, 0},
        IntCase{"text_trailing_junk", std::string("12px"), kMismatch, 0},
        IntCase{"text_hex_not_taken", std::string("0x10"), kMismatch, 0},
        IntCase{"text_infinity_word", std::string("inf"), kMismatch, 0},
        IntCase{"text_true_is_not_a_number", std::string("True"), kMismatch, 0},
        IntCase{"byte_array", kSomeBytes, kMismatch, 0},
        IntCase{"picture_nothing", kNullPicture, kMismatch, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A separate fixture over the same row type, so that rows with 16-bit limits are not run against
// ToLong.
class ToLongCases : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToLongCases, ConvertsOrRaises) {
    const IntCase& c = GetParam();
    int32_t got = 0;
    EXPECT_EQ(ErrorOf([&] { got = ToLong(c.in); }), c.error);
    if (c.error == kOk) {
        EXPECT_EQ(got, c.expected);
    }
}

// Singles just below 2^31 lie 128 apart, so 2147483520 is the last that fits and the next,
// 2147483648, overflows; -2147483648 is exactly the lower limit and fits. An exponent too large
// even for a double is still an overflow, not a mismatch, and one too small gives 0. A sign or a
// point without digits is no number.
INSTANTIATE_TEST_SUITE_P(
    Variant, ToLongCases,
    ::testing::Values(
        IntCase{"integer_widens", int16_t{-7}, kOk, -7},
        IntCase{"single_half_to_even", 6.5f, kOk, 6},
        IntCase{"single_largest_below_limit", 2147483520.0f, kOk, 2147483520L},
        IntCase{"single_at_limit_overflows", 2147483648.0f, kOverflow, 0},
        IntCase{"single_bottom_limit", -2147483648.0f, kOk, -2147483648L},
        IntCase{"true", true, kOk, -1},
        IntCase{"text_max", std::string("2147483647"), kOk, 2147483647L},
        IntCase{"text_past_max", std::string("2147483648"), kOverflow, 0},
        IntCase{"text_huge_exponent", std::string("1e400"), kOverflow, 0},
        IntCase{"text_tiny_exponent", std::string("1e-400"), kOk, 0},
        IntCase{"text_half", std::string("-0.5"), kOk, 0},
        IntCase{"text_sign_only", std::string("-"), kMismatch, 0},
        IntCase{"text_point_only", std::string("."), kMismatch, 0},
        IntCase{"empty", Empty{}, kOk, 0},
        IntCase{"byte_array", kSomeBytes, kMismatch, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(VariantSingle, ConvertsNumbersAndTextAndRefusesTheRest) {
    // 16777217 is 2^24 + 1, halfway between the singles 16777216 and 16777218; the tie goes to the
    // even one.
    EXPECT_EQ(ToSingle(int32_t{16777217}), 16777216.0f);  // nearest single
    EXPECT_EQ(ToSingle(true), -1.0f);
    EXPECT_EQ(ToSingle(Empty{}), 0.0f);
    EXPECT_EQ(ToSingle(std::string(" 0.25 ")), 0.25f);
    // NaN passes through here, though ToInteger raises an overflow for it. It equals nothing,
    // itself included, hence isnan.
    EXPECT_TRUE(std::isnan(ToSingle(std::numeric_limits<float>::quiet_NaN())));
    // The largest single is about 3.4e38, so this must raise instead of yielding infinity.
    EXPECT_EQ(ErrorOf([] { ToSingle(std::string("1e39")); }), kOverflow);
    EXPECT_EQ(ErrorOf([] { ToSingle(std::string("one")); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToSingle(kSomeBytes); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToSingle(kNullPicture); }), kMismatch);
}

TEST(VariantBoolean, NonZeroIsTrueAndTextNamesTheValue) {
    EXPECT_FALSE(ToBoolean(Empty{}));
    EXPECT_TRUE(ToBoolean(int16_t{2}));
    EXPECT_FALSE(ToBoolean(int32_t{0}));
    // Would round to 0 as an integer, so the test for zero has to look at the unrounded value.
    EXPECT_TRUE(ToBoolean(0.001f));
    // The words are matched without regard to case or surrounding spaces; other text counts only
    // if it reads as a number.
    EXPECT_TRUE(ToBoolean(std::string(" TRUE ")));
    EXPECT_FALSE(ToBoolean(std::string("false")));
    EXPECT_FALSE(ToBoolean(std::string("0")));
    EXPECT_TRUE(ToBoolean(std::string("-1")));
    EXPECT_EQ(ErrorOf([] { ToBoolean(std::string("yes")); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToBoolean(kSomeBytes); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToBoolean(kNullPicture); }), kMismatch);
}

TEST(VariantString, FormatsNumbersLikeTheContainer) {
    EXPECT_EQ(ToString(Empty{}), "");
    EXPECT_EQ(ToString(int16_t{-7}), "-7");
    EXPECT_EQ(ToString(int32_t{2147483647}), "2147483647");
    EXPECT_EQ(ToString(1.5f), "1.5");
    // The single nearest 0.1 is about 0.100000001; the extra digits must not show.
    EXPECT_EQ(ToString(0.1f), "0.1");
    // The sign of a negative zero is dropped.
    EXPECT_EQ(ToString(-0.0f), "0");
    EXPECT_EQ(ToString(1234567.0f), "1234567");
    EXPECT_EQ(ToString(1e10f), "1E+10");
    EXPECT_EQ(ToString(true), "True");
    EXPECT_EQ(ToString(false), "False");
    EXPECT_EQ(ErrorOf([] { ToString(kSomeBytes); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToString(kNullPicture); }), kMismatch);
}

TEST(VariantObjects, ArraysAndPicturesOnlyFromTheirOwnKindOrEmpty) {
    EXPECT_EQ(ToBytes(kSomeBytes), kSomeBytes);
    // Empty turns into an array without dimensions, yet SameValue does not treat that array and
    // Empty as equal.
    EXPECT_TRUE(ToBytes(Empty{}).dims.empty());
    EXPECT_EQ(ToPicture(Empty{}), nullptr);
    EXPECT_EQ(ToPicture(kNullPicture), nullptr);
    EXPECT_EQ(ErrorOf([] { ToBytes(int32_t{1}); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToBytes(std::string("GIF89a")); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToBytes(kNullPicture); }), kMismatch);
    // A numeric zero does not stand for a null picture.
    EXPECT_EQ(ErrorOf([] { ToPicture(int32_t{0}); }), kMismatch);
    EXPECT_EQ(ErrorOf([] { ToPicture(kSomeBytes); }), kMismatch);
}

struct SameCase {
    const char* label;
    Variant a, b;
    bool same;
};

// Cases print by their name.
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.label; }

class SameValueCases : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameValueCases, ComparesLikeTheDefaultRule) {
    const SameCase& c = GetParam();
    EXPECT_EQ(SameValue(c.a, c.b), c.same);
    // The two kinds usually differ, so the swapped call catches a rule that handles a pair in one
    // order only.
    EXPECT_EQ(SameValue(c.b, c.a), c.same) << "must be symmetric";
}

// Numbers compare by value across kinds, with true as -1 and nothing rounded: 5 and 5.5 differ.
// Text is never read as a number, so "12" is not 12, and Empty matches only the empty text. Arrays
// must agree in bound, shape and bytes: 1, 2, 3, 4 as 2 x 2 is not the same as a run of four.
INSTANTIATE_TEST_SUITE_P(
    Variant, SameValueCases,
    ::testing::Values(
        SameCase{"integer_and_long", int16_t{5}, int32_t{5}, true},
        SameCase{"long_and_single", int32_t{5}, 5.0f, true},
        SameCase{"long_and_fraction", int32_t{5}, 5.5f, false},
        SameCase{"true_and_minus_one", true, int32_t{-1}, true},
        SameCase{"true_and_one", true, int16_t{1}, false},
        SameCase{"empty_and_zero", Empty{}, int32_t{0}, true},
        SameCase{"empty_and_false", Empty{}, false, true},
        SameCase{"empty_and_empty_text", Empty{}, std::string(), true},
        SameCase{"empty_and_text", Empty{}, std::string("0"), false},
        SameCase{"text_and_number", std::string("12"), int32_t{12}, false},
        SameCase{"text_case_matters", std::string("a"), std::string("A"), false},
        SameCase{"text_equal", std::string("abc"), std::string("abc"), true},
        SameCase{"arrays_equal", kSomeBytes, ByteArray{1, {3}, {7, 8, 9}}, true},
        SameCase{"arrays_other_bound", kSomeBytes, ByteArray{0, {3}, {7, 8, 9}}, false},
        SameCase{"arrays_other_shape", ByteArray{0, {2, 2}, {1, 2, 3, 4}}, ByteArray{0, {4}, {1, 2, 3, 4}}, false},
        SameCase{"no_array_and_empty", ByteArray{}, Empty{}, false},
        SameCase{"nothing_and_nothing", kNullPicture, kNullPicture, true},
        SameCase{"nothing_and_empty", kNullPicture, Empty{}, false},
        SameCase{"nothing_and_zero", kNullPicture, int32_t{0}, false},
        SameCase{"nan_and_nan", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                 false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
