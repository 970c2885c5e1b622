// An output that names an input or another output is found before any
// work, whatever the spelling: the same name, another path, a hard or a
// symbolic link, or two names of a file yet to be made.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "files.h"

namespace {

class Clash : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/affimap-clash-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    tmp = dir;
    std::ofstream(tmp + "/w.txt") << "3 4\n";
    std::ofstream(tmp + "/g.txt") << "a\n";
    ASSERT_EQ(::link((tmp + "/w.txt").c_str(), (tmp + "/hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("w.txt", (tmp + "/soft.txt").c_str()), 0);
  }
  void TearDown() override {
    for (const char* f : {"w.txt", "g.txt", "hard.txt", "soft.txt"}) ::unlink((tmp + "/" + f).c_str());
    ::rmdir(tmp.c_str());
  }
  std::string tmp;
};

TEST_F(Clash, OutputsThatNameAnInputOrEachOther) {
  const std::string w = tmp + "/w.txt", g = tmp + "/g.txt";
  const std::vector<plot::NamedPath> inputs = {{"RESULT", g}, {"DATAFILE", w}};
  const struct {
    std::vector<plot::NamedPath> outputs;
    std::string message;
  } cases[] = {
      {{{"-o", w}}, "-o " + w + " is DATAFILE " + w +
                        ": writing it would replace that input (write the output to another file)"},
      {{{"-o", tmp + "/./w.txt"}}, "-o " + tmp + "/./w.txt is DATAFILE " + w +
                                       ": writing it would replace that input (write the output to another file)"},
      {{{"--csv", tmp + "/hard.txt"}}, "--csv " + tmp + "/hard.txt is DATAFILE " + w +
                                           ": writing it would replace that input (write the output to another file)"},
      {{{"-o", tmp + "/soft.txt"}}, "-o " + tmp + "/soft.txt is DATAFILE " + w +
                                        ": writing it would replace that input (write the output to another file)"},
      {{{"-o", tmp + "/new.svg"}, {"--csv", tmp + "/../" + tmp.substr(5) + "/new.svg"}},
       "--csv " + tmp + "/../" + tmp.substr(5) + "/new.svg is -o " + tmp +
           "/new.svg: one output would replace the other (give each output its own file)"},
      {{{"-o", tmp + "/new.svg"}, {"--csv", tmp + "/new.csv"}}, ""},
      {{{"-o", "/dev/null"}, {"--csv", "/dev/null"}}, ""},
      {{{"-o", tmp + "/none/new.svg"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plot::clash(inputs, c.outputs), c.message) << c.outputs[0].path;
  // Devices are never one file with anything, inputs included.
  EXPECT_EQ(plot::clash({{"DATAFILE", "/dev/null"}}, {{"-o", "/dev/null"}}), "");
  // A role may be left out: the path alone names the file.
  EXPECT_EQ(plot::clash({{"", w}}, {{"", tmp + "/hard.txt"}}),
            tmp + "/hard.txt is " + w + ": writing it would replace that input (write the output to another file)");
}

}  // namespace
