/*
 * Checks the field table's geometry against the boxes, without painting anything. The fields are
 * grouped by the box they belong to; one test holds each group against its box's edges and
 * dividers, the other merges the groups shown on one screen and compares their fields pairwise.
 * The groups are kept by hand, so a new field is covered only once it is added to one.
 */
#include "converter/screen_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quipset::converter {
namespace {

// The fields of each box: each lies inside it, off its dividers, and no two
// fields of one screen share a cell.
struct BoxFields {
  const char* name;
  Box box;
  // Left empty for a box without dividers, where the divider check then passes for any row.
  std::vector<int> divider_rows;
  std::vector<Field> fields;
};

const BoxFields kAbout{"about box",
                       kAboutBox,
                       {kAboutDividerRows.begin(), kAboutDividerRows.end()},
                       {Field::kAboutTitle, Field::kAboutNotice, Field::kAboutProgramName,
                        Field::kAboutFormatName, Field::kAboutCommandName}};
const BoxFields kSource{
    "source panel",
    kSourcePanel,
    {kPanelDividerRows.begin(), kPanelDividerRows.end()},
    {Field::kSourceName, Field::kSourceSize, Field::kBytesRead, Field::kLinesRead,
     Field::kTaglinesRead, Field::kSourcePercent, Field::kSourceBar}};
const BoxFields kDestination{"destination panel",
                             kDestinationPanel,
                             {kPanelDividerRows.begin(), kPanelDividerRows.end()},
                             {Field::kDestinationName, Field::kBytesSaved, Field::kTaglinesSaved,
                              Field::kDestinationPercent, Field::kDestinationBar}};
const BoxFields kMessages{
    "message box", kMessageBox, {}, {Field::kDetailLine, Field::kMessageLine}};

// Gives the enumerator's number, as a scoped enum has no printable name: "field 11" is
// kSourcePercent.
std::string name_of(Field field) { return "field " + std::to_string(static_cast<int>(field)); }

TEST(ScreenLayout, EveryFieldLiesInsideItsBoxOffItsDividers) {
  for (const BoxFields& group : {kAbout, kSource, kDestination, kMessages}) {
    for (Field field : group.fields) {
      SCOPED_TRACE(std::string(group.name) + ", " + name_of(field));
      const FieldLayout& at = layout(field);
      // A zero width would slip through the other checks, since such a field covers no cell.
      EXPECT_GT(at.width, 0);
      EXPECT_GT(at.position.column, group.box.left);
      // The last cell is column + width - 1. The detail line ends at 6 + 69 - 1 = 74, just inside
      // the edge at 75, so it cannot grow by even one cell.
      EXPECT_LT(at.position.column + at.width - 1, group.box.right);
      EXPECT_GT(at.position.row, group.box.top);
      EXPECT_LT(at.position.row, group.box.bottom);
      EXPECT_EQ(std::ranges::count(group.divider_rows, at.position.row), 0);
    }
  }
}

TEST(ScreenLayout, NoTwoFieldsOfAScreenShareACell) {
  const std::vector<std::vector<BoxFields>> screens = {{kAbout},
                                                       {kSource, kDestination, kMessages}};
  for (const std::vector<BoxFields>& screen : screens) {
    // The title belongs to no box but is on both screens, so it is added to each list here.
    std::vector<Field> fields = {Field::kTitle};
    for (const BoxFields& group : screen) {
      fields.insert(fields.end(), group.fields.begin(), group.fields.end());
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      for (std::size_t j = i + 1; j < fields.size(); ++j) {
        const FieldLayout& a = layout(fields[i]);
        const FieldLayout& b = layout(fields[j]);
        // Fields on one row are apart when one ends before the other begins; touching is allowed.
        // The source percentage ends before column 11 + 3 = 14 and its bar starts at 16.
        const bool apart = a.position.row != b.position.row ||
                           a.position.column + a.width <= b.position.column ||
                           b.position.column + b.width <= a.position.column;
        EXPECT_TRUE(apart) << name_of(fields[i]) << " and " << name_of(fields[j]);
      }
    }
  }
}

}  // namespace
}  // namespace quipset::converter
