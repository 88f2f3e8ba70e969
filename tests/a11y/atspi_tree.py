# SPDX-License-Identifier: MIT
"""Reading an application's accessible objects over AT-SPI, for the tests
beside this file."""


def walk(node):
    """The node and every object below it, depth first."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def text_of(node):
    """The whole text of an object with the Text interface."""
    text = node.queryText()
    return text.getText(0, text.characterCount)
