"""Builtin converters, keyword resolution and overloads from Python."""

import sys

import pytest

import _quelm_pytest_convert as c

NO_RVALUE = ("No registered converter was able to produce a C++ rvalue of type "
             "{} from this Python object of type {}")


@pytest.mark.parametrize("function, value, result", [
    (c.bool_, None, False), (c.bool_, 0, False), (c.bool_, 2, True), (c.bool_, True, True),
    (c.schar, -128, -128), (c.schar, 127, 127), (c.uchar, 255, 255),
    (c.short_, -32768, -32768), (c.ushort, 65535, 65535),
    (c.int_, -2**31, -2**31), (c.int_, 2**31 - 1, 2**31 - 1), (c.int_, True, 1),
    (c.uint, 2**32 - 1, 2**32 - 1),
    (c.long_, 2**63 - 1, 2**63 - 1), (c.long_, -2**63, -2**63), (c.ulong, 2**64 - 1, 2**64 - 1),
    (c.llong, -2**63, -2**63), (c.ullong, 2**64 - 1, 2**64 - 1),
    (c.float_, 3, 3.0), (c.float_, True, 1.0), (c.float_, 0.1, 0.10000000149011612),
    (c.double_, 0.1, 0.1), (c.ldouble, 2.5, 2.5),
    (c.complex_d, 1.5, (1.5, 0.0)), (c.complex_d, 1 + 2j, (1.0, 2.0)), (c.complex_d, 4, (4.0, 0.0)),
    (c.complex_f, 0.1j, (0.0, 0.10000000149011612)), (c.complex_ld, 1 - 1j, (1.0, -1.0)),
])
def test_builtin_values_pass(function, value, result):
    assert function(value) == result
    assert type(function(value)) is type(result)


@pytest.mark.parametrize("function, value, error, text", [
    # Beyond the range of the native type, read by Python's own functions.
    (c.int_, 2**31, OverflowError, "Python int too large to convert to C int"),
    (c.int_, -2**31 - 1, OverflowError, "Python int too large to convert to C int"),
    (c.uint, 2**32, OverflowError, "Python int too large to convert to C unsigned int"),
    (c.uint, -1, OverflowError, "can't convert negative value to unsigned int"),
    (c.long_, 2**63, OverflowError, "Python int too large to convert to C long"),
    (c.ulong, 2**64, OverflowError, "Python int too large to convert to C unsigned long"),
    (c.ulong, -1, OverflowError, "can't convert negative value to unsigned int"),
    (c.llong, 2**63, OverflowError, "Python int too large to convert to C long"),
    (c.ullong, 2**64, OverflowError, "Python int too large to convert to C unsigned long"),
    (c.ullong, -1, OverflowError, "can't convert negative value to unsigned int"),
    (c.int_, -2**1000, OverflowError, "Python int too large to convert to C long"),
    (c.schar, 2**1000, OverflowError, "Python int too large to convert to C long"),
    (c.ushort, -1, OverflowError, "can't convert negative value to unsigned int"),
    (c.uchar, -1, OverflowError, "can't convert negative value to unsigned int"),
    # Within long but beyond the narrow types: the native numeric errors.
    (c.schar, -129, OverflowError, "bad numeric conversion: negative overflow"),
    (c.schar, 128, OverflowError, "bad numeric conversion: positive overflow"),
    (c.uchar, 256, OverflowError, "bad numeric conversion: positive overflow"),
    (c.short_, -32769, OverflowError, "bad numeric conversion: negative overflow"),
    (c.ushort, 65536, OverflowError, "bad numeric conversion: positive overflow"),
])
def test_out_of_range_integers_overflow(function, value, error, text):
    with pytest.raises(error) as raised:
        function(value)
    assert str(raised.value) == text


class FloatOnly:
    def __float__(self):
        return 1.0


class IndexOnly:
    def __index__(self):
        return 1


class RaisingFloat(float):
    def __float__(self):
        raise ValueError("no float here")


class LyingFloat(float):
    def __float__(self):
        return "not a float"


@pytest.mark.parametrize("function, value, python", [
    (c.int_, 1.5, "float"),
    (c.int_, "1", "str"),
    (c.int_, None, "NoneType"),
    (c.int_, IndexOnly(), "IndexOnly"),
    (c.bool_, 1.5, "float"),
    (c.bool_, "", "str"),
    (c.bool_, b"", "bytes"),
    (c.double_, "1.0", "str"),
    (c.double_, FloatOnly(), "FloatOnly"),
    (c.double_, None, "NoneType"),
    (c.complex_d, "1j", "str"),
    (c.string_bytes, 1, "int"),
    (c.wide_units, None, "NoneType"),
])
def test_wrong_kinds_find_no_converter(function, value, python):
    # Stage 1 finds no converter, so the only overload does not match.
    with pytest.raises(TypeError) as raised:
        function(value)
    assert type(raised.value).__name__ == "ArgumentError"
    assert "(" + python + ")" in str(raised.value)


def test_float_conversions_that_raise_or_lie_are_errors():
    with pytest.raises(ValueError, match="no float here"):
        c.double_(RaisingFloat(2.0))
    with pytest.raises(TypeError, match=r"__float__ returned non-float \(type str\)"):
        c.double_(LyingFloat(2.0))
    with pytest.raises(ValueError, match="no float here"):
        c.complex_d(RaisingFloat(2.0))


def test_strings():
    assert c.string_bytes("\u00e9") == b"\xc3\xa9"
    assert c.string_bytes(b"a\0b\xff") == b"a\0b\xff"
    big = "x" * (1 << 20)
    assert c.string_bytes(big) == big.encode()
    with pytest.raises(UnicodeEncodeError):
        c.string_bytes("\ud800")
    # wchar_t is UTF-32: one unit per code point.
    assert c.wide_units("a\U0001f600") == [0x61, 0x1f600]
    assert c.wide_units("\u00e9".encode()) == [0xe9]
    with pytest.raises(UnicodeDecodeError):
        c.wide_units(b"\xff")
    assert c.wide_same("\U0001f600z") == "\U0001f600z"
    assert c.wide_same(big) == big


def test_char_parameters_read_the_utf8_text():
    assert c.first_byte("abc") == ord("a")
    assert c.first_byte("\u00e9") == 0xc3
    assert c.whole_text("h\u00e9") == "h\u00e9"
    assert c.whole_text(None) == "<null>"
    with pytest.raises(TypeError):
        c.first_byte(b"a")
    with pytest.raises(TypeError):  # no UTF-8 text: not convertible, no stray error
        c.whole_text("\ud800")


@pytest.mark.parametrize("function, args, kwargs, result", [
    (c.f_default, (5,), {}, (5, 1)),
    (c.f_default, (5,), {"b": 2}, (5, 2)),
    (c.f_default, (), {"b": 2}, None),          # parameter a has no keyword name
    (c.f_named, (1,), {"a": 2}, None),          # b missing, a given twice
    (c.f_named, (), {"b": 2, "a": 1}, (1, 2)),
    (c.f_named_default, (1,), {"c": 2}, None),  # c names no parameter
    (c.f_named_default, (1,), {}, (1, 1)),
    (c.f_positional, (1, 2), {}, (1, 2)),
    (c.f_positional, (1,), {"b": 2}, None),     # takes no keyword arguments
    (c.f_positional, (1, 2), {}, (1, 2)),
    (c.f_three, (), {"a": 7}, (7, 2, 3)),
    (c.f_three, (7,), {"c": 9}, (7, 2, 9)),
    (c.f_three, (1, 2, 3, 4), {}, None),        # more than the arity
])
def test_keyword_resolution(function, args, kwargs, result):
    if result is None:
        with pytest.raises(TypeError) as raised:
            function(*args, **kwargs)
        assert type(raised.value).__name__ == "ArgumentError"
    else:
        assert function(*args, **kwargs) == result


def test_empty_keyword_dictionary_counts_as_none():
    assert c.f_positional(1, 2, **{}) == (1, 2)


def test_overloads_are_tried_newest_first():
    assert c.over(1) == "float"  # the newest overload takes an int too
    assert c.over("x") == "str"
    assert c.over(1.5) == "float"
    with pytest.raises(TypeError) as raised:
        c.over(None)
    assert str(raised.value) == (
        "Python argument types in\n    None.over(NoneType)\n"
        "did not match C++ signature:\n"
        "    over(double)\n"
        "    over(std::__cxx11::basic_string<char, std::char_traits<char>, "
        "std::allocator<char> >)\n"
        "    over(int)")


def test_function_object_attributes():
    assert type(c.over).__name__ == "function"
    assert type(c.over).__module__ == "Quelm.Python"
    assert c.over.__class__ is type(len)
    assert c.over.__name__ == "over"
    assert c.over.__module__ == "_quelm_pytest_convert"
    assert c.nothing() is None


def test_docstring_groups_the_default_overloads():
    assert c.f_three.__doc__ == (
        "\nf_three( (int)a [, (int)b=2 [, (int)c=3]]) -> tuple :\n"
        "    Three ints.\n\n"
        "    C++ signature :\n"
        "        quelm::python::tuple f_three(int [,int=2 [,int=3]])")


def test_calls_leak_no_references():
    value = 10**30
    before = sys.getrefcount(value)
    for _ in range(1000):
        with pytest.raises(OverflowError):
            c.long_(value)
        c.f_three(value % 7)
        c.over(value * 0.5)
    assert sys.getrefcount(value) == before
