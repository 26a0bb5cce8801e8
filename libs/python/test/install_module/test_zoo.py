import pickle

import pytest

import zoo


def test_hierarchy_enum_and_keywords():
    rex = zoo.Dog("Rex")
    assert isinstance(rex, zoo.Animal)
    assert (rex.sound(), rex.eats(), repr(rex.eats())) == ("woof", zoo.Diet.meat, "zoo.Diet.meat")
    assert zoo.introduce(rex) == "Hello, Rex says woof. "
    assert zoo.introduce(rex, times=2, greeting="Hi") == "Hi, Rex says woof. Hi, Rex says woof. "
    rex.name = "Max"
    assert zoo.introduce(animal=rex) == "Hello, Max says woof. "
    pet = zoo.adopt(name="Fido")
    assert type(pet) is zoo.Dog and pet.name == "Fido"
    assert zoo.Animal("Cat").eats() is zoo.Diet.anything
    with pytest.raises(TypeError):
        zoo.introduce("not an animal")
    with pytest.raises(RuntimeError, match="not enabled"):
        pickle.dumps(rex)
