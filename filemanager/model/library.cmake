# Thumbnails that extractors hand over as RGB pixels are stored as JPEG, by
# the encoder the graphics library compiles in.
