#!/usr/bin/python3
"""Writes a tiny character VITS voice that sherpa-onnx can render: each token of the text becomes
0.1 s of a tone, so the length of the sound tells how many characters the token list knew.

usage: make_tts_model.py FOLDER [--garbage]
writes FOLDER/model.onnx and FOLDER/tokens.txt (lower-case letters only); --garbage writes random
bytes as the model.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SAMPLE_RATE = 16000
PER_TOKEN = SAMPLE_RATE // 10

folder = sys.argv[1]
fault = sys.argv[2] if len(sys.argv) > 2 else ""
os.makedirs(folder, exist_ok=True)

constants = [
    numpy_helper.from_array(np.array([1], dtype=np.int64), "one_index"),
    numpy_helper.from_array(np.array(PER_TOKEN, dtype=np.int64), "per_token"),
    numpy_helper.from_array(np.array(0, dtype=np.int64), "zero"),
    numpy_helper.from_array(np.array(1, dtype=np.int64), "step"),
    numpy_helper.from_array(np.array(2 * np.pi * 440 / SAMPLE_RATE, dtype=np.float32), "angle"),
    numpy_helper.from_array(np.array(0.5, dtype=np.float32), "gain"),
    numpy_helper.from_array(np.array([1, 1, -1], dtype=np.int64), "shape"),
]
graph = helper.make_graph(
    [
        helper.make_node("Shape", ["x"], ["x_shape"]),
        helper.make_node("Gather", ["x_shape", "one_index"], ["count_1"], axis=0),
        helper.make_node("Squeeze", ["count_1"], ["count"]),
        helper.make_node("Mul", ["count", "per_token"], ["total"]),
        helper.make_node("Range", ["zero", "total", "step"], ["ticks"]),
        helper.make_node("Cast", ["ticks"], ["ticks_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["ticks_f", "angle"], ["phase"]),
        helper.make_node("Sin", ["phase"], ["wave"]),
        helper.make_node("Mul", ["wave", "gain"], ["quiet"]),
        helper.make_node("Reshape", ["quiet", "shape"], ["y"]),
    ],
    "tiny_vits",
    [
        helper.make_tensor_value_info("x", TensorProto.INT64, [1, "N"]),
        helper.make_tensor_value_info("x_length", TensorProto.INT64, [1]),
        helper.make_tensor_value_info("scales", TensorProto.FLOAT, [3]),
        helper.make_tensor_value_info("sid", TensorProto.INT64, [1]),
    ],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 1, "T"])],
    constants,
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 7
for key, value in [("frontend", "characters"), ("sample_rate", str(SAMPLE_RATE)), ("add_blank", "0"),
                   ("n_speakers", "2"), ("language", "Ukrainian"),
                   ("comment", "coqui")]:
    entry = model.metadata_props.add()
    entry.key = key
    entry.value = value
onnx.checker.check_model(model)
if fault == "--garbage":
    with open(os.path.join(folder, "model.onnx"), "wb") as f:
        f.write(os.urandom(4096))
else:
    onnx.save(model, os.path.join(folder, "model.onnx"))
letters = "_ abcdefghijklmnopqrstuvwxyzабвгґдеєжзиіїйклмнопрстуфхцчшщьюя"
with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
    for i, ch in enumerate(letters):
        f.write(f"{ch} {i}\n")
