"""What the end-to-end tests of both programs share: the program's window titles, a settings
file rich in other content, and readers of a saved settings file."""
import xml.dom.minidom

TITLE = "TALVERIN Config"
ABOUT_TITLE = "バージョン情報 VantoConfig"
SETTINGS = "VantoConfig.xml"

RICH_FILE = """<?xml version="1.0" encoding="UTF-8"?>
<!-- the game's settings; edited by hand -->
<?game-tool version="2"?>
<Property build="1234">
  <Window width="1024" height="768" fullscreen="0"/>
  <DX9GraphicBase>
    <DeviceMode><Format>23</Format><Refresh unit="Hz">60</Refresh></DeviceMode>
    <DeviceName>No Such Adapter</DeviceName>
    <Note><![CDATA[a < b && c]]></Note>
  </DX9GraphicBase>
  <DX9DirectShow>
    <DX9DSMovieTexture><UseYUV>0</UseYUV><UseYUV>keep me</UseYUV></DX9DSMovieTexture>
  </DX9DirectShow>
  <Player name="タルヴェリン">日本語のテキスト</Player>
</Property>
"""


def element_text(root, *names):
    node = root
    for name in names:
        node = next(c for c in node.childNodes
                    if c.nodeType == c.ELEMENT_NODE and c.tagName == name)
    return "".join(c.data for c in node.childNodes
                   if c.nodeType in (c.TEXT_NODE, c.CDATA_SECTION_NODE))


def settings_values(path):
    root = xml.dom.minidom.parse(str(path)).documentElement
    assert root.tagName == "Property"
    return (element_text(root, "DX9GraphicBase", "DeviceMode", "Format"),
            element_text(root, "DX9GraphicBase", "DeviceName"),
            element_text(root, "DX9DirectShow", "DX9DSMovieTexture", "UseYUV"))


def canonical(doc):
    """The tree without white-space-only text, as text, for comparing content."""
    def strip(node):
        for child in list(node.childNodes):
            if child.nodeType == child.TEXT_NODE and not child.data.strip():
                node.removeChild(child)
            else:
                strip(child)
    strip(doc)
    return doc.toxml()
