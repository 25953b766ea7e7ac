// The run state a run starts with: the shared records at the initial values of their
// layout, no file open and no scratch store.
#include "records/run_state.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace sequr {
namespace {

TEST(RunStateTest, SharedRecordsStartWithTheirInitialValues) {
  std::istringstream in;
  std::ostringstream out, err;
  const RunState st{in, out, err};
  EXPECT_EQ(st.cntrol.code, 0);
  EXPECT_EQ(st.cntrol.n1, 0);
  EXPECT_EQ(st.cntrol.n2, 0);
  EXPECT_EQ(st.idents.subent, 0);
  EXPECT_EQ(st.idents.seqnum, 0);
  EXPECT_EQ(std::string(st.idents.entry.data(), 5), "10000");
  EXPECT_EQ(st.units.input, 21);
  EXPECT_EQ(st.units.output, 22);
  EXPECT_EQ(st.units.scratch, 23);
  std::string tmp = "TMP_______.TMP";
  tmp.resize(kNameCols, ' ');
  EXPECT_EQ(std::string(st.units.tmpnam.data(), st.units.tmpnam.size()), tmp);
  EXPECT_EQ(st.sysid.nkeys, 23);
  EXPECT_EQ(&st.sysid.codes, &keyword_table().codes);
  EXPECT_EQ(&st.sysid.keywords, &keyword_table().keywords);
  EXPECT_EQ(st.units.tmp_path, "");
  EXPECT_EQ(st.scratch, nullptr);
  EXPECT_FALSE(st.input.is_open());
  EXPECT_FALSE(st.output.is_open());
}

}  // namespace
}  // namespace sequr
