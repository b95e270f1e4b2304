"""The function's entry point, hello."""


def hello(request):
    """Answers ?name=Ada with a greeting as a JSON object."""
    name = request.args.get("name") or "world"
    return {"message": f"Hello, {name}!"}
