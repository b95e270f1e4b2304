import unittest
from types import SimpleNamespace

from main import hello


class HelloTest(unittest.TestCase):
    def test_greets_by_name_or_the_world(self):
        for args, want in (({"name": "Ada"}, "Hello, Ada!"), ({}, "Hello, world!")):
            self.assertEqual(hello(SimpleNamespace(args=args)), {"message": want})


if __name__ == "__main__":
    unittest.main()
