"""The test extension modules under /usr/bin/python3.11: initialisation,
native functions, exception translation both ways, code execution from
inside a Python call, the typed wrappers and reference counts."""

import subprocess
import sys
import textwrap

import pytest

import _quelm_pytest as m

hits = 0


def run_fresh(source):
    """Runs source in a fresh interpreter; returns its stdout lines."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(source)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_single_phase_module_holds_its_definitions():
    assert m.__name__ == "_quelm_pytest"
    assert m.scope_during_definition is m
    assert m.current_scope() is None  # restored once the definition ran
    assert "\n    Returns its argument.\n" in m.echo.__doc__
    assert m.echo.__module__ == "_quelm_pytest"
    assert m.echo.__name__ == "echo"


def test_multi_phase_modules_run_their_exec_slot():
    import _quelm_pytest_multi as multi
    import _quelm_pytest_state as state
    assert multi.defined_in is multi
    assert multi.triple("ab") == "ababab"
    assert state.state_was_zeroed is True


@pytest.mark.parametrize("name, error, text", [
    ("_quelm_pytest_failing", ValueError, "definition refused"),
    ("_quelm_pytest_failing_multi", SyntaxError, "invalid syntax"),
])
def test_failing_definition_fails_the_import(name, error, text):
    with pytest.raises(error, match=text):
        __import__(name)
    assert name not in sys.modules
    assert m.current_scope() is None


def test_argument_counts_are_checked():
    no_match = ("Python argument types in\n    None.echo({})\n"
                "did not match C++ signature:\n    echo(quelm::python::api::object)")
    with pytest.raises(TypeError) as raised:
        m.echo(1, 2)
    assert str(raised.value) == no_match.format("int, int")
    with pytest.raises(TypeError) as raised:
        m.echo(x=1)  # takes no keywords
    assert str(raised.value) == no_match.format("")


@pytest.mark.parametrize("kind, error, text", [
    ("out_of_range", IndexError, "index text"),
    ("invalid_argument", ValueError, "value text"),
    ("length_error", RuntimeError, "length text"),
    ("runtime_error", RuntimeError, "runtime text"),
    ("bad_alloc", MemoryError, ""),
    ("positive_overflow", OverflowError, "bad numeric conversion: positive overflow"),
    ("negative_overflow", OverflowError, "bad numeric conversion: negative overflow"),
    ("int", RuntimeError, "unidentifiable C++ exception"),
])
def test_native_exceptions_reach_python_mapped(kind, error, text):
    with pytest.raises(error) as caught:
        m.raise_native(kind, text if kind not in ("positive_overflow", "negative_overflow", "int", "bad_alloc")
                       else "")
    assert type(caught.value) is error
    assert str(caught.value) == text


def test_later_translator_wins_in_a_fresh_process():
    lines = run_fresh("""
        import _quelm_pytest as m
        def outcome():
            try:
                m.raise_native("custom", "widget")
            except Exception as e:
                return type(e).__name__ + ":" + str(e)
        print(outcome())
        m.register_translators()
        print(outcome())
        print(m.raise_native.__name__)
    """)
    assert lines == ["RuntimeError:widget", "LookupError:widget", "raise_native"]


def test_python_errors_pass_through_native_code_unchanged():
    original = KeyError("from python")

    def fail(_):
        raise original

    with pytest.raises(KeyError) as caught:
        m.call_back(fail, 1)
    assert caught.value is original
    assert m.call_back(lambda v: v * 2, 21) == 42


def test_exec_and_eval_use_the_calling_frames_globals():
    global hits
    hits = 0
    assert m.exec_here("hits = hits + 1") is None
    assert hits == 1
    assert m.eval_here("hits * 10") == 10
    local_only = 5  # locals default to the globals, not the caller's locals
    with pytest.raises(NameError):
        m.eval_here("local_only")
    assert local_only == 5
    with pytest.raises(ZeroDivisionError):
        m.exec_here("1 // 0")


@pytest.mark.parametrize("a, b, quotient, remainder", [
    (7, 2, 3, 1),
    (-7, 2, -4, 1),
    (7.5, 2, 3.0, 1.5),
    (-7, -2, 3, -1),
])
def test_division_is_floor_division(a, b, quotient, remainder):
    assert m.floor_divide(a, b) == quotient
    assert m.remainder(a, b) == remainder


def test_in_place_addition_keeps_lists_and_rebinds_ints():
    items = [1]
    assert m.add_in_place(items, [2]) is items
    assert items == [1, 2]
    number = 10 ** 20
    result = m.add_in_place(number, 1)
    assert result == 10 ** 20 + 1 and number == 10 ** 20


def test_getattr_default_swallows_only_attribute_error():
    class Hooked:
        def __getattr__(self, name):
            if name == "key":
                raise KeyError(name)
            raise AttributeError(name)

    fallback = object()
    assert m.getattr_or(Hooked(), "missing", fallback) is fallback
    with pytest.raises(KeyError):
        m.getattr_or(Hooked(), "key", fallback)


def test_wrappers_use_exact_types_directly_and_subclasses_by_name():
    class D(dict):
        def get(self, key, default=None):
            return "subclass get"

        def __contains__(self, key):
            return 2

    class L(list):
        def insert(self, index, x):
            self.seen = (index, x)

    assert m.dict_get({}, "k") is None
    assert m.dict_get(D(), "k") == "subclass get"
    assert m.dict_has_key(D(), "k") is True
    plain = [1, 2, 3]
    m.list_insert(plain, -1, "x")
    assert plain == [1, 2, "x", 3]
    sub = L([1, 2, 3])
    m.list_insert(sub, -1, "x")
    assert sub.seen == (-1, "x") and sub == [1, 2, 3]


def test_list_results_of_minus_one_are_answers():
    class Odd:
        def index(self, x):
            return -1

        def count(self, x):
            return -1

    assert m.list_index(Odd(), 1) == -1
    assert m.list_count(Odd(), 1) == -1
    with pytest.raises(ValueError):
        m.list_index([1], 2)
    assert m.str_find("abc", "z") == -1


def test_str_split_gives_a_new_list():
    kept = ["kept"]

    class S(str):
        def split(self, *args):
            return kept

    parts = m.str_split(S("a b"))
    assert parts == ["kept"] and parts is not kept
    assert m.str_split("a b") == ["a", "b"]


def test_reference_counts_are_stable_over_many_calls():
    probe = object()
    box = [probe]
    table = {"k": probe}

    def identity(v):
        return v

    def fail(_):
        raise KeyError(probe)

    before = sys.getrefcount(probe)
    for _ in range(1000):
        m.echo(probe)
        m.add(box, box)
        m.add_in_place(box * 1, box)
        m.call_back(identity, probe)
        m.dict_get(table, "k")
        m.dict_has_key(table, "k")
        m.list_index(box, probe)
        m.make_tuple(probe, probe, probe)
        m.getattr_or(probe, "missing", probe)
        try:
            m.call_back(fail, probe)
        except KeyError:
            pass
        try:
            m.raise_native("out_of_range", "x")
        except IndexError:
            pass
    assert sys.getrefcount(probe) == before
