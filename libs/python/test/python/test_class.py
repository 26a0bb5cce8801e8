"""Wrapped classes, enums, casts, pickling, iteration and lifetimes."""

import functools
import gc
import os
import pickle
import subprocess
import sys
import weakref

import pytest

import _quelm_pytest_class as m


def test_constructors_methods_and_properties():
    c = m.Counter(10, step=5)
    assert (c.next(), c.next(), c.get()) == (15, 20, 20)
    assert m.Counter().next() == 1
    assert m.Counter(start=7).get() == 7
    c.value = 3
    c.step = 2
    assert (c.value, c.next(), c.readonly_value) == (3, 5, 5)
    with pytest.raises(AttributeError):
        c.readonly_value = 1
    with pytest.raises(TypeError):
        m.Counter("no")
    made = m.Counter.make(start=4)
    assert (type(made), made.next()) == (m.Counter, 14)
    assert m.Counter().make(1).get() == 1  # static: no instance is passed
    assert m.Solo("x").hello() == "solo x"
    assert type(m.Counter).__name__ == "class"
    assert type(m.Counter).__module__ == "Quelm.Python"
    assert m.Counter.__module__ == "_quelm_pytest_class"
    assert m.Counter.__doc__ == "counts in steps"


def test_init_refuses_objects_of_other_types():
    for other in (5, object(), m.Tiny()):
        with pytest.raises(TypeError, match="__init__ of .*Counter needs an instance of it"):
            m.Counter.__init__(other)


def test_classes_made_by_the_metatype_from_python_hold_nothing():
    Plain = type(m.Counter)("Plain", (), {})
    assert type(Plain) is type(m.Counter)
    with pytest.raises(TypeError):
        m.who_top(Plain())


def test_static_property_through_class_and_instance():
    m.Counter.level = 9
    assert (m.Counter.level, m.Counter().level) == (9, 9)
    with pytest.raises(AttributeError, match="can't set attribute"):
        m.Counter.fixed_level = 1
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del m.Counter.level
    assert type(m.Counter.__dict__["level"]).__name__ == "StaticProperty"


def test_static_property_made_from_python():
    StaticProperty = type(m.Counter.__dict__["level"])
    assert StaticProperty.__basicsize__ >= property.__basicsize__
    box = []

    class Holder:
        value = StaticProperty(lambda: len(box), box.append)  # runs __set_name__

    Holder.value = "x"  # a plain class: the attribute is replaced, not set
    assert Holder.value == "x" and box == []
    p = StaticProperty(lambda: 1).getter(lambda: 2)
    assert p.__get__(None, object) == 2
    empty = StaticProperty()
    with pytest.raises(AttributeError):
        empty.__get__(None, object)
    del p, empty
    gc.collect()


def test_instances_have_dict_and_weak_references():
    c = m.Counter()
    c.extra = 1
    assert c.__dict__ == {"extra": 1}
    r = weakref.ref(c)
    del c
    gc.collect()
    assert r() is None


@pytest.mark.parametrize("make, inline", [
    (m.Counter, True),
    (m.Wide, True),
    (m.Tiny, True),
    (m.SharedTiny, True),
])
def test_holder_in_inline_storage(make, inline):
    x = make()
    assert m.holder_count(x) == 1
    assert (m.holder_offset(x) >= 0) == inline


def test_holder_placement_alignment_and_subclass_on_heap():
    w = m.Wide()
    assert m.address_of_wide(w) % 32 == 0
    assert w.a == 1.5

    class Sub(m.Wide):
        pass

    s = Sub()
    assert m.holder_offset(s) == -1  # no inline room: a heap block
    assert m.address_of_wide(s) % 32 == 0
    s.a = 2.5
    assert s.a == 2.5


def test_shared_pointer_parameters():
    c = m.Counter(5)
    watch = weakref.ref(c)
    m.keep(c)
    del c
    gc.collect()
    assert watch() is not None and m.kept_value() == 5
    m.keep(None)
    gc.collect()
    assert watch() is None and m.kept_value() == -1
    assert m.shared_count(m.SharedTiny()) == 2  # the holder's pointer, copied once


def test_no_init_and_unwrapped_base():
    with pytest.raises(RuntimeError, match="This class cannot be instantiated from Python"):
        m.NoInit()
    with pytest.raises(RuntimeError, match="extension class wrapper for base class "
                       r".*not_wrapped_base has not been created yet"):
        m.define_orphan()
    assert not hasattr(m, "Orphan")


def test_casts_across_a_diamond():
    b = m.Bottom()
    assert isinstance(b, (m.Left, m.Right, m.Top))
    # Up: a derived instance where a base is expected, through either side.
    assert (m.who_top(b), m.top_field(b), m.right_field(b), m.bottom_field(b)) == ("bottom", 1, 3, 4)
    # Down and dynamic: a bottom held as a shared pointer to top.
    t = m.make_bottom_as_top()
    assert type(t) is m.Bottom
    assert (m.bottom_field(t), m.right_field(t)) == (4, 3)
    plain = m.make_plain_top()
    assert type(plain) is m.Top
    with pytest.raises(TypeError):
        m.bottom_field(plain)
    with pytest.raises(TypeError):
        m.right_field(m.Left())


def test_python_override_of_a_virtual():
    class Loud(m.Greeter):
        def greet(self, name):
            return name.upper()

    class Quiet(m.Greeter):
        pass

    class Polite(m.Greeter):
        def greet(self, name):
            return super().greet(name) + "!"

    assert m.greet_twice(Loud(), "ann") == "ANN/ANN"
    assert m.greet_twice(Polite(), "cy") == "hello cy!/hello cy!"
    assert m.greet_twice(Quiet(), "ann") == "hello ann/hello ann"
    assert m.greet_twice(m.Greeter(), "bo") == "hello bo/hello bo"
    g = m.Greeter()
    g.greet = lambda name: "attr " + name
    assert m.greet_twice(g, "x") == "attr x/attr x"


def test_enum_repr_str_and_values():
    cases = [
        (m.Colour.green, "_quelm_pytest_class.Colour.green", "green", 2),
        (m.Colour.blue, "_quelm_pytest_class.Colour.blue", "blue", 4),
        (m.pick(7), "_quelm_pytest_class.Colour(7)", "7", 7),
    ]
    for value, want_repr, want_str, number in cases:
        assert (repr(value), str(value), int(value)) == (want_repr, want_str, number)
    assert isinstance(m.Colour.red, int)
    assert m.pick(2) is m.Colour.green
    assert m.pick(7) is not m.pick(7)
    # Aliases: the later one wins in values, both stay in names.
    assert m.Colour.values[1] is m.Colour.crimson
    assert set(m.Colour.names) == {"red", "green", "blue", "crimson"}
    assert m.red is m.Colour.red and m.crimson is m.Colour.crimson
    assert m.colour_value(m.Colour.blue) == 4
    with pytest.raises(TypeError):
        m.colour_value(4)
    with pytest.raises(AttributeError):
        m.pick(7).name
    with pytest.raises(AttributeError):
        m.Colour.red.extra = 1
    assert not hasattr(m.Colour.red, "__dict__")


def test_enum_hostile_uses():
    with pytest.raises(TypeError, match="not safe"):
        int.__new__(m.Big, 2**100)
    saved = m.Colour.values
    try:
        m.Colour.values = 5
        with pytest.raises(TypeError, match="Expecting an object of type dict; got an object of type int instead"):
            m.pick(1)
    finally:
        m.Colour.values = saved
    assert m.pick(1) is m.Colour.crimson


def test_enum_values_beyond_a_single_digit():
    assert int(m.Big.huge) == 2**62
    assert m.huge_value() is m.Big.huge
    assert repr(m.Big.huge) == "_quelm_pytest_class.Big.huge"
    assert repr(m.Big(2**62 + 1)) == "_quelm_pytest_class.Big(%d)" % (2**62 + 1)
    for too_big in (2**63, 2**100, -(2**100)):
        with pytest.raises(OverflowError):
            m.Big(too_big)


def test_pickle_round_trips_and_reduce_tuples():
    p = m.Point(1.5, -2.0)
    assert p.__reduce__() == (m.Point, (1.5, -2.0))
    q = pickle.loads(pickle.dumps(p))
    assert (type(q), q.x, q.y) == (m.Point, 1.5, -2.0)

    b = m.Box()
    b.content = 42
    b.label = "kept"
    assert b.__reduce__() == (m.Box, (), (42,))
    c = pickle.loads(pickle.dumps(b))
    assert c.content == 42

    with pytest.raises(RuntimeError, match=r'Pickling of "_quelm_pytest_class.Sealed" instances is not enabled'):
        pickle.dumps(m.Sealed())


def test_reduce_rules_from_python_attributes():
    class Plain(m.Point):
        pass

    Plain.__getinitargs__ = lambda self: [self.x, self.y]
    p = Plain(1.0, 2.0)
    assert p.__reduce__() == (Plain, (1.0, 2.0))
    p.tag = 5
    assert p.__reduce__() == (Plain, (1.0, 2.0), {"tag": 5})

    class Stateful(m.Point):
        def __getstate__(self):
            return "state"

    s = Stateful(0.0, 0.0)
    assert s.__reduce__() == (Stateful, (0.0, 0.0), "state")
    s.tag = 1
    with pytest.raises(RuntimeError, match=r"Incomplete pickle support \(__getstate_manages_dict__ not set\)"):
        s.__reduce__()


def test_iterators_both_ways():
    bag = m.Bag()
    for x in (3, 1, 4):
        bag.add(x)
    assert list(bag) == [3, 1, 4]
    it = iter(bag)
    assert iter(it) is it
    del bag
    gc.collect()
    assert list(it) == [3, 1, 4]  # the iterator keeps its container alive
    assert list(iter(m.Bag())) == []
    assert m.sum_iterable([1, 2, 3]) == 6
    assert m.sum_iterable(x for x in ()) == 0
    with pytest.raises(TypeError):
        m.sum_iterable(["a"])

    def broken():
        yield 1
        raise KeyError("inside")

    with pytest.raises(KeyError):
        m.sum_iterable(broken())


def test_returned_reference_keeps_its_owner_alive():
    bag = m.Bag()
    inner = bag.first_counter()
    inner.value = 11
    assert bag.inner.value == 11  # the same native object
    assert bag.find(99) is None
    found = bag.find(11)
    found.value = 12
    assert inner.value == 12
    del found
    owner = weakref.ref(bag)
    del bag
    gc.collect()
    assert owner() is not None
    inner.next()
    del inner
    gc.collect()
    assert owner() is None


def test_function_with_a_call_policy():
    bag = m.Bag()
    inner = m.counter_of(bag)
    inner.value = 4
    assert bag.inner.value == 4
    owner = weakref.ref(bag)
    del bag
    gc.collect()
    assert owner() is not None
    del inner
    gc.collect()
    assert owner() is None


def test_no_leak_after_round_trips():
    bag = m.Bag()
    base = sys.getrefcount(bag)
    for _ in range(1000):
        bag.first_counter().next()
        bag.inner.get()
        pickle.loads(pickle.dumps(m.Point(1.0, 2.0)))
    gc.collect()
    assert sys.getrefcount(bag) == base
    assert sys.getrefcount(m.Colour.red) < 1000


def test_first_use_in_a_fresh_interpreter():
    # The metatype and instance base are readied by the first class made.
    code = ("import _quelm_pytest_class as m; "
            "print(type(m.Counter).__name__, m.Counter.__mro__[1].__name__, "
            "type(m.Counter.__dict__['level']).__mro__[1].__name__)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["class", "instance", "property"]


def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)


def test_weakref_slot_is_read_only():
    # A written weak-reference list would be walked as one when the
    # instance dies: the interpreter must refuse the assignment.
    code = """if True:
        import gc, weakref, _quelm_pytest_class as m
        class Sub(m.Counter):
            pass
        for cls in (m.Counter, Sub):
            for watched in (False, True):
                for value in (12345, None):
                    b = cls()
                    w = weakref.ref(b) if watched else None
                    try:
                        b.__weakref__ = value
                    except AttributeError:
                        pass
                    else:
                        raise SystemExit("__weakref__ was written")
                    try:
                        del b.__weakref__
                    except AttributeError:
                        pass
                    else:
                        raise SystemExit("__weakref__ was deleted")
                    assert b.__weakref__ is w
                    del b
                    gc.collect()
                    assert w is None or w() is None
        print("ok")
    """
    out = run_python(code)
    assert (out.returncode, out.stdout, out.stderr) == (0, "ok\n", "")


class TrackedSub(m.Tracked):
    pass


def self_cycle(cls):
    a = cls()
    a.me = a
    return a


def mutual_cycle(cls):
    a, b = cls(), cls()
    a.other, b.other = b, a
    return a


def list_in_own_dict(cls):
    a = cls()
    a.items = [1, a]
    return a


def iterator_on_its_container():
    bag = m.Bag()
    bag.add(1)
    bag.it = iter(bag)
    return bag


def returned_reference_on_its_owner():
    bag = m.Bag()
    bag.inner_ref = bag.first_counter()
    return bag


def nurse_in_a_cycle_of_its_own():
    # The bag lives only through the tie: it goes with the reference's cycle.
    bag = m.Bag()
    inner = bag.first_counter()
    inner.me = inner
    return bag


cycles = [pytest.param(functools.partial(shape, cls), id=f"{shape.__name__}-{cls.__name__}")
          for shape in (self_cycle, mutual_cycle, list_in_own_dict)
          for cls in (m.Tracked, TrackedSub)]
cycles += [iterator_on_its_container, returned_reference_on_its_owner, nurse_in_a_cycle_of_its_own]


@pytest.mark.parametrize("make", cycles)
def test_collector_frees_cycles_through_instances(make):
    gc.collect()
    live = m.live_tracked()
    x = make()
    watch = weakref.ref(x)
    del x
    gc.collect()
    assert watch() is None
    assert m.live_tracked() == live


def process_size():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.mark.parametrize("make", cycles)
def test_many_cycles_leave_the_process_flat(make):
    def churn(n):
        for _ in range(n):
            make()

    churn(10_000)
    gc.collect()
    objects, live, size = len(gc.get_objects()), m.live_tracked(), process_size()
    churn(100_000)
    gc.collect()
    assert len(gc.get_objects()) - objects < 100
    assert m.live_tracked() == live
    # Under a preloaded sanitizer freed memory sits in quarantine.
    if "LD_PRELOAD" not in os.environ:
        assert process_size() - size < 4 << 20


def test_shared_pointer_round_trip_returns_the_python_object():
    class Polite(m.Greeter):
        def greet(self, name):
            return "hi " + name

    x = Polite()
    x.note = "kept"
    base = sys.getrefcount(x)
    y = m.pass_greeter(x)
    assert y is x and y.note == "kept" and m.greet_twice(y, "a") == "hi a/hi a"
    del y
    assert sys.getrefcount(x) == base

    c = m.Counter(3)
    assert m.pass_counter(c) is c
    b = m.Bottom()
    assert m.as_top(b) is b  # the same object, reached through a base
    bag = m.Bag()
    inner = m.inner_of(bag)  # shares the bag's ownership but is not the bag
    assert type(inner) is m.Counter
    inner.value = 5
    assert bag.inner.value == 5
    assert type(m.make_bottom_as_top()) is m.Bottom  # made natively: a new wrapper
    assert m.pass_greeter(None) is None


@pytest.mark.parametrize("made", ["m.Counter(5)", "Sub(5)"])
def test_native_static_holding_a_python_object_at_exit(made):
    # The static's shared pointer is destroyed after the interpreter is gone.
    code = ("import _quelm_pytest_class as m\n"
            "class Sub(m.Counter):\n    pass\n"
            f"x = {made}\nx.note = 1\nm.keep(x)\n")
    out = run_python(code)
    assert (out.returncode, out.stderr) == (0, "")
