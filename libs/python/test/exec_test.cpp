// Running Python source from native code, and import.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using testing::error_from;
using testing::repr;

TEST(Eval, GivesTheExpressionValue) {
    EXPECT_EQ(repr(eval("1+2")), "3");
    EXPECT_EQ(repr(eval(str("'a' * 2"))), "'aa'");
    dict globals;
    globals["x"] = 5;
    EXPECT_EQ(repr(eval("x * 2", globals)), "10");
    dict locals;
    locals["x"] = 7;
    // Locals hide globals of the same name: x is 7 rather than 5, so the product is 14.
    EXPECT_EQ(repr(eval("x * 2", globals, locals)), "14");
    // rfind with position 0 finds a match only at the start, so this checks the prefix and ignores
    // any position details Python adds to the message.
    EXPECT_EQ(error_from([] { eval("x = 1"); }).rfind("SyntaxError: invalid syntax", 0), 0u);
    EXPECT_EQ(error_from([] { eval("undefined_name"); }),
              "NameError: name 'undefined_name' is not defined");
}

TEST(Exec, NamespacesFollowGlobalsAndLocals) {
    // Outside any Python frame, globals None is a new dict, discarded afterwards.
    EXPECT_TRUE(exec("x = 1").is_none());
    EXPECT_EQ(error_from([] { eval("x"); }), "NameError: name 'x' is not defined");

    dict globals;
    EXPECT_TRUE(exec(str("x = 2"), globals).is_none());
    EXPECT_EQ(repr(globals["x"]), "2");

    dict locals;
    exec("y = 3", globals, locals);
    EXPECT_EQ(repr(locals["y"]), "3");
    // With separate dictionaries, a top-level assignment is stored in locals and leaves globals
    // untouched.
    EXPECT_FALSE(globals.has_key("y"));
    EXPECT_EQ(error_from([] { exec("raise ValueError('from exec')"); }), "ValueError: from exec");
}

TEST(ExecStatement, PassesExpressionValuesToTheDisplayHook) {
    // Replacing the hook with shown.append records the raw values. Python's standard hook would
    // print 42 and ignore None, so it could not show that None is passed on too.
    dict globals = testing::namespace_with(
        "import sys\n"
        "shown = []\n"
        "saved_hook = sys.displayhook\n"
        "sys.displayhook = shown.append\n");
    EXPECT_TRUE(exec_statement("6 * 7", globals).is_none());
    EXPECT_TRUE(exec_statement(str("None"), globals).is_none());
    // sys belongs to the whole interpreter, not to this dictionary, so the hook has to be put back
    // or later tests would keep appending to shown.
    exec("sys.displayhook = saved_hook", globals);
    EXPECT_EQ(repr(globals["shown"]), "[42, None]");
}

TEST(StrForms, RefuseWhatIsNotAStr) {
    const char* want =
        "TypeError: No registered converter was able to extract a C++ pointer to type char from "
        "this "
        "Python object of type NoneType";
    // Wrapping the reference directly yields a str object that really holds None. Py_NewRef
    // provides the extra reference that the wrapper will own.
    str none_inside(new_reference{Py_NewRef(Py_None)});
    EXPECT_EQ(error_from([&] { eval(none_inside); }), want);
    EXPECT_EQ(error_from([&] { exec(none_inside); }), want);
    EXPECT_EQ(error_from([&] { exec_statement(none_inside); }), want);
    EXPECT_EQ(error_from([&] { exec_file(none_inside); }), want);
    EXPECT_EQ(error_from([&] { import(none_inside); }), want);
}

class ExecFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern needs a writable buffer, and
        // directory_ is assigned only after the call succeeded.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quelm_python_exec_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string write(char const* name, char const* text) {
        std::string path = directory_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path) << text;
        return path;
    }

    std::string directory_;
};

TEST_F(ExecFile, RunsTheFileInTheGivenNamespace) {
    std::string path = write("ok.py", "total = sum(range(5))\n");
    dict globals;
    EXPECT_TRUE(exec_file(path.c_str(), globals).is_none());
    EXPECT_EQ(repr(globals["total"]), "10");
    // A fresh dictionary ensures that the total left by the first run cannot satisfy the check on
    // the second.
    dict again;
    exec_file(str(path.c_str()), again);
    EXPECT_EQ(repr(again["total"]), "10");
    dict locals;
    exec_file(path.c_str(), globals, locals);
    EXPECT_EQ(repr(locals["total"]), "10");
    EXPECT_EQ(
        error_from([&] { exec_file(write("raises.py", "raise KeyError('in file')\n").c_str()); }),
        "KeyError: 'in file'");
}

TEST_F(ExecFile, SyntaxErrorNamesTheFileAsGiven) {
    std::string path = write("broken.py", "x = = 1\n");
    // The extra "/./" names the same file by a different spelling, so the check fails if the path
    // is normalised on its way into the error.
    std::string given = directory_ + "/./broken.py";
    try {
        exec_file(given.c_str(), dict());
        FAIL() << "no error";
    } catch (error_already_set const&) {
        // The Python error is still pending inside the handler, which is why it can be examined
        // here instead of through error_from, which gives only text.
        ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_SyntaxError));
        PyObject *type, *value, *traceback;
        // Fetching clears the pending error and passes ownership of three references to the
        // caller. Normalizing then makes value a real exception instance, so that filename and
        // lineno can be read. The object takes over value, while the other two are released by
        // hand, with XDECREF because the traceback may be null.
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        object error(new_reference{value});
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        EXPECT_EQ(repr(error.attr("filename")), "'" + given + "'");
        EXPECT_EQ(repr(error.attr("lineno")), "1");
    }
}

TEST_F(ExecFile, MissingFileRaisesOSErrorNamingIt) {
    std::string path = directory_ + "/absent.py";
    EXPECT_EQ(error_from([&] { exec_file(path.c_str()); }),
              "FileNotFoundError: [Errno 2] No such file or directory: '" + path + "'");
}

TEST(Import, GivesTheModule) {
    object json = import("json");
    EXPECT_EQ(repr(json.attr("dumps")(eval("[1]"))), "'[1]'");
    EXPECT_EQ(error_from([] { import("no_such_module_here"); }),
              "ModuleNotFoundError: No module named 'no_such_module_here'");
}

}  // namespace
}  // namespace quelm::python
